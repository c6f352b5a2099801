#pragma once
// The mailbox ids (UIDL) of messages that an examine batch has consumed and
// that still have to be deleted from the mailbox: consumed.ids in the
// application directory, one id per line (LF).
#include <filesystem>
#include <string>
#include <vector>

namespace gavlin {

std::vector<std::string> ReadConsumedIds(const std::filesystem::path& dir);  // empty when no file
// Removes these ids from consumed.ids (atomic rewrite; removes the file when none is left).
void ForgetConsumedIds(const std::filesystem::path& dir, const std::vector<std::string>& ids);
// Adds ids to consumed.ids (atomic rewrite), each once.
void AddConsumedIds(const std::filesystem::path& dir, const std::vector<std::string>& ids);

}  // namespace gavlin
