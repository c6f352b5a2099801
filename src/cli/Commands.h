#pragma once
// The headless commands. Each runs on a prepared application directory,
// writes status lines to out and message-box texts to err, and returns the
// exit status (0 normal end, 1 error).
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/Interrupt.h"

namespace gavlin {

struct CliContext {
    std::filesystem::path dir;
    std::ostream& out;
    std::ostream& err;
    std::vector<std::string> options = {};  // the command's own options, as given
    // Texts that only inform ("No Auctions Found!"): on standard error like a
    // box's text, but silenced by -q, since they are not errors.
    std::ostream* infoStream = nullptr;
    // The command's one summary line ("send: 14 sent, 1 set aside"), set by the
    // command; the caller prints it and keeps it in the site's log.
    std::string* summary = nullptr;
    // Where a value that must not be on the command line is read (config set NAME -); null: standard input.
    std::istream* in = nullptr;

    std::ostream& info() const { return infoStream ? *infoStream : err; }
    void summarize(std::string text) const {
        if (summary) *summary = std::move(text);
    }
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
// config show | check | set NAME VALUE. check logs on to the configured servers and changes nothing;
// set changes one setting as the configuration window's Save does.
int CmdConfig(const CliContext& c);
// config check alone: the servers' lines, then the warnings about the site; 1 when a server fails.
int RunConfigCheck(const CliContext& c);
// init: set up a new site, asking on a terminal or taking every answer as an option.
int CmdInit(const CliContext& c);
// retrieve, maintenance, make-all, upload --changed and send; a step runs unless one it needs failed.
int CmdRound(const CliContext& c);
// status [--offline]: what a round would do now; changes nothing.
int CmdStatus(const CliContext& c);
// round --dry-run, upload --dry-run: what each step would do, and nothing done.
int RoundDryRun(const CliContext& c);
int UploadDryRun(const CliContext& c, bool changedOnly, bool verify);
int CmdUsers(const CliContext& c);
int CmdItems(const CliContext& c);
int CmdValidate(const CliContext& c);
// categories [list | add NAME [--header F] [--footer F] [--url U] | rename OLD NEW | delete NAME].
int CmdCategories(const CliContext& c);
// schedule [on | off | status]: the round on the systemd user timer gavlin-round.timer.
int CmdSchedule(const CliContext& c);
// theme install: the modern look's template files and names; alone: whether the site uses it.
int CmdTheme(const CliContext& c);

}  // namespace gavlin
