#include <ostream>
#include <string>

#include "cli/Commands.h"
#include "platform/FileError.h"
#include "platform/Interrupt.h"
#include "store/AppDir.h"
#include "store/Text.h"

namespace gavlin {

namespace {

enum class Outcome { Done, Failed, NotNeeded, Blocked };

}  // namespace

// The operator's daily round in one run, under the one lock the command line
// already holds: each step is the command of the same name, called directly so
// that nothing takes the lock a second time. Each step is whole or not done
// (the steps themselves see to that). A step runs unless a step it needs
// failed: closing auctions needs the mail in (a bid waiting in the mailbox must
// count before its auction closes), the pages need the closing, the upload
// needs the pages; the waiting notices go out whatever else failed.
int CmdRound(const CliContext& c) {
    for (const auto& o : c.options)
        if (o == "--dry-run") return RoundDryRun(c);
    struct Step {
        const char* name;
        int (*run)(const CliContext&);
        std::vector<std::string> options;
        int needs;  // the index of the step this one needs, or -1
    };
    const Step steps[] = {
        {"retrieve", CmdRetrieve, {}, -1}, {"maintenance", CmdMaintenance, {}, 0},
        {"make-all", CmdMakeAll, {}, 1},   {"upload", CmdUpload, {"--changed"}, 2},
        {"send", CmdSend, {}, -1},
    };
    constexpr int kSteps = sizeof steps / sizeof steps[0];

    // A site that has no mailbox or no web space simply has no such step.
    ConfigRecord config;
    try {
        config = ReadConfig(c.dir);
    } catch (const FileError& e) {
        c.err << e.what() << '\n' << std::flush;
        c.summarize("round: the configuration could not be read");
        return 1;
    }
    auto unset = [&](const char* name) -> const char* {
        std::string step = name;
        if (step == "retrieve" && Trim(config.EmailPop3HostName).empty()) return "no POP3 server in the configuration";
        if (step == "upload" && Trim(config.FTPHostName).empty()) return "no FTP server in the configuration";
        return nullptr;
    };

    Outcome outcome[kSteps];
    std::string summary = "round:";
    std::string failed, blocked;
    auto list = [](std::string& to, const char* name) { to += (to.empty() ? "'" : ", '") + std::string(name) + "'"; };
    for (int i = 0; i < kSteps; ++i) {
        const Step& step = steps[i];
        std::string stepSummary;
        if (const char* why = unset(step.name)) {
            outcome[i] = Outcome::NotNeeded;
            c.out << "== " << step.name << " skipped: " << why << '\n' << std::flush;
            stepSummary = std::string(step.name) + ": skipped, " + why;
        } else if (step.needs >= 0 &&
                   (outcome[step.needs] == Outcome::Failed || outcome[step.needs] == Outcome::Blocked)) {
            outcome[i] = Outcome::Blocked;
            c.out << "== " << step.name << " not run: the step '" << steps[step.needs].name << "' did not succeed\n"
                  << std::flush;
            list(blocked, step.name);
            stepSummary = std::string(step.name) + ": not run";
        } else {
            c.out << "== " << step.name << '\n' << std::flush;
            // "No Auctions Currently on File", "No files to send!" and the like end
            // their step with 0: nothing to do is no failure.
            int rc = step.run(CliContext{c.dir, c.out, c.err, step.options, &c.info(), &stepSummary});
            // A signal ends the round after the step it came in: that step is
            // whole (undone, or complete), the later ones are not run.
            if (int sig = PendingInterrupt(); sig != 0 || rc >= 128) {
                if (rc < 128) {
                    c.err << "Stopped by signal " << sig << " after the step '" << step.name
                          << "' had ended; the steps after it were not run.\n"
                          << std::flush;
                    rc = 128 + sig;
                }
                c.summarize(summary + " stopped by a signal during '" + step.name + "'");
                return rc;
            }
            outcome[i] = rc == 0 ? Outcome::Done : Outcome::Failed;
            if (rc != 0) list(failed, step.name);
            if (stepSummary.empty()) stepSummary = std::string(step.name) + (rc == 0 ? ": finished" : ": failed");
        }
        summary += (i ? "; " : " ") + stepSummary;
    }
    c.summarize(summary);
    if (failed.empty()) {
        c.out << "== round finished\n" << std::flush;
        return 0;
    }
    c.err << "gavlin: the round failed at the step" << (failed.find(',') == std::string::npos ? " " : "s ") << failed;
    if (!blocked.empty()) c.err << "; not run as a result: " << blocked;
    c.err << ".\n" << std::flush;
    return 1;
}

}  // namespace gavlin
