#include <atomic>
#include <cstdlib>
#include <exception>
#include <ostream>

#include "cli/Commands.h"
#include "platform/ClearTextLogon.h"
#include "platform/FileError.h"
#include "platform/FtpClient.h"
#include "platform/Interrupt.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Text.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

namespace gavlin {

namespace {

constexpr int kDefaultConnections = 4;
constexpr int kMostConnections = 16;

}  // namespace

// As FTP Files in the FTP window with the configured settings, without the
// window's second between steps; the files are shared among several log-ons.
int CmdUpload(const CliContext& c) {
    UploadOptions options;
    options.connections = kDefaultConnections;
    bool dryRun = false;
    for (const auto& o : c.options) {
        if (o == "--dry-run") dryRun = true;
        if (o == "--changed") options.changedOnly = true;
        if (o == "--verify") options.verify = true;
        if (o.rfind("--connections=", 0) == 0) {
            const std::string value = o.substr(14);
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 1 || n > kMostConnections) {
                c.err << "upload: --connections needs a number from 1 to " << kMostConnections << ", not " << value
                      << '\n';
                return 2;
            }
            options.connections = static_cast<int>(n);
        }
    }
    if (options.verify && !options.changedOnly) {
        c.err << "upload: --verify goes with --changed\n";
        return 2;
    }
    if (dryRun) return UploadDryRun(c, options.changedOnly, options.verify);
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        std::string password;
        try {
            password = AccountSecret(c.dir, Account::Ftp, config.FTPLogonPassword).value;
        } catch (const CredentialError& e) {
            c.err << e.what() << '\n';
            return 1;
        }
        UploadSettings s{Trim(config.FTPHostName),        Trim(config.FTPLogonName), password,
                         Trim(config.FTPUploadDirectory), LocalFilesPattern(c.dir),  options.changedOnly};
        switch (CheckUpload(c.dir, s)) {
            case UploadCheck::NoFiles:
                c.info() << kNoFilesToSend << '\n';
                c.summarize("upload: no files to send");
                return 0;
            case UploadCheck::MissingData:
                c.err << kFillInAllBoxes << '\n';
                return 1;
            case UploadCheck::Ready:
                break;
        }
        if (auto server = ParseFtpHost(s.host))
            if (auto warning = ClearTextLogonWarning("FTP", s.host, server->security == FtpServer::Security::None))
                c.out << *warning << '\n';

        // SIGINT, SIGTERM, SIGHUP: the transfer under way is abandoned (its
        // page keeps its old content on the server), what was sent is recorded.
        InterruptibleRun interruptible;
        const std::atomic<bool>& stop = InterruptFlag();
        UploadRun run(c.dir, s, options, [&](const std::string& text) { c.out << text << '\n' << std::flush; });
        run.Advance();
        while (run.state() != UploadRun::State::Done) {
            const bool hadFailed = run.failed();
            const auto outcome = run.Perform(stop);
            for (const auto& w : run.TakeWarnings()) c.err << w << '\n' << std::flush;
            // A failure goes to standard error once, where the window would show it.
            if (outcome == UploadRun::Outcome::Failed && !hadFailed && !stop)
                c.err << run.error() << '\n' << std::flush;
            run.Advance();
        }
        std::string summary =
            "upload: " + std::to_string(run.sent()) + " sent, " + std::to_string(run.deleted()) + " deleted";
        if (!run.refused().empty()) summary += ", " + std::to_string(run.refused().size()) + " refused";
        if (const int sig = PendingInterrupt(); sig != 0) {
            ClearInterrupt();
            c.out << summary << '\n' << std::flush;
            c.summarize(summary + "; stopped by signal " + std::to_string(sig));
            c.err << "Stopped by signal " << sig << " (" << SignalName(sig)
                  << "); the page being sent keeps its old content on the server, the others go with the next "
                     "upload.\n"
                  << std::flush;
            return 128 + sig;
        }
        // Each page the server refused, in its words; the others went on.
        for (const auto& line : run.RefusalLines()) c.err << line << '\n' << std::flush;
        // The window ends on the same count, beside its status line.
        c.out << summary << '\n' << std::flush;
        const bool failed = run.failed() || !run.refused().empty();
        c.summarize(summary + (failed ? "; failed" : ""));
        return failed ? 1 : 0;
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

}  // namespace gavlin
