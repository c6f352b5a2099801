#pragma once
// The headless commands. Each runs on a prepared application directory,
// writes status lines to out and message-box texts to err, and returns the
// exit status (0 normal end, 1 error).
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace gavlin {

struct CliContext {
    std::filesystem::path dir;
    std::ostream& out;
    std::ostream& err;
    std::vector<std::string> options = {};  // the command's own options, as given
};

int CmdMakeAll(const CliContext& c);
int CmdMakeItems(const CliContext& c);
int CmdMakeCategories(const CliContext& c);
int CmdMakeMain(const CliContext& c);
int CmdMakeRegister(const CliContext& c);
int CmdMakeInform(const CliContext& c);
int CmdExamine(const CliContext& c);
int CmdMaintenance(const CliContext& c);
int CmdRetrieve(const CliContext& c);
int CmdSend(const CliContext& c);
int CmdUpload(const CliContext& c);
// config check: logs on to the configured servers, changes nothing.
int CmdConfig(const CliContext& c);
// retrieve, maintenance, make-all, upload --changed and send, stopping at the first failure.
int CmdRound(const CliContext& c);

}  // namespace gavlin
