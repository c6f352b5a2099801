#pragma once
// The ids (server UIDLs) of the messages that an examine batch carried out.
// The batch appends them to consumed.ids as part of its commit; the mail
// retrieval deletes those messages on the server and then forgets the ids,
// so that no message is ever carried out twice.
#include <filesystem>
#include <string>
#include <vector>

namespace gavlin {

inline const char* const kConsumedIdsFile = "consumed.ids";

// The ids in consumed.ids, one a line; empty when there is no file.
std::vector<std::string> ReadConsumedIds(const std::filesystem::path& dir);

// Removes these ids from consumed.ids (atomic rewrite; removes the file when none is left).
void ForgetConsumedIds(const std::filesystem::path& dir, const std::vector<std::string>& ids);

// The id in the ".uid" file beside a message file, or empty when there is none.
std::string MessageId(const std::filesystem::path& dir, const std::string& messageName);

// The ".uid" file that belongs to a message file: "7.msg" -> "7.uid".
std::string IdFileName(const std::string& messageName);

}  // namespace gavlin
