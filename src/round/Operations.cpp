#include "round/Operations.h"

#include <exception>

#include "closeout/MaintenanceRun.h"
#include "mail/MailExchange.h"
#include "platform/ClearTextLogon.h"
#include "platform/FileError.h"
#include "platform/FtpClient.h"
#include "platform/Interrupt.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Text.h"
#include "upload/UploadPlan.h"

namespace gavlin {

namespace {

OperationResult Failed(const OperationIO& io, std::string summary, Failure failure) {
    OperationResult r;
    r.end = OperationResult::End::Failed;
    r.summary = std::move(summary);
    ReportFailure(io.problems, failure);
    r.failure = std::move(failure);
    return r;
}

OperationResult Stopped(std::string summary, int signal) {
    OperationResult r;
    r.end = OperationResult::End::Stopped;
    r.signal = signal;
    r.summary = std::move(summary);
    return r;
}

// Passes the boxes on and keeps the text of the last one that reports a
// failure, which is the failure's only wording.
class KeepingMessenger : public Messenger {
public:
    explicit KeepingMessenger(Messenger& to) : to_(to) {}
    MsgResult show(const std::string& text, const std::string& title, MsgIcon icon, MsgButtons buttons) override {
        if (icon == MsgIcon::Critical || icon == MsgIcon::Exclamation) last = text;
        return to_.show(text, title, icon, buttons);
    }
    void showFileError(const FileError& e, const std::string& title) override {
        last = e.what();
        to_.showFileError(e, title);
    }
    std::string last;

private:
    Messenger& to_;
};

}  // namespace

void ReportFailure(StatusLog& problems, const Failure& failure) {
    if (!failure.what.empty()) problems.addLine(failure.what);
    if (!failure.why.empty()) problems.addLine("gavlin: " + failure.why);
    if (!failure.todo.empty()) problems.addLine(failure.todo);
}

OperationResult RetrieveOperation(const OperationIO& io) {
    RetrieveSummary done;
    try {
        // A signal after the last safe point stops nothing: the command line
        // says that the run is complete.
        RetrieveMail(io.dir, io.status, io.cancel, RetrievalLimits(), &done);
    } catch (const Interrupted& i) {
        ClearInterrupt();
        io.problems.addLine("Stopped by signal " + std::to_string(i.signal) +
                            " at a safe point; what was stored stays stored, and the messages not yet stored stay in "
                            "the mailbox for the next retrieve.");
        return Stopped(SummaryLine(done) + "; stopped by a signal", i.signal);
    } catch (const std::exception& e) {
        return Failed(io, SummaryLine(done) + "; failed", Failure{kDownloadErrorText, e.what(), {}});
    }
    OperationResult r;
    r.summary = SummaryLine(done);
    return r;
}

OperationResult SendOperation(const OperationIO& io) {
    SendSummary done;
    OperationResult r;
    try {
        // A notice set aside was refused for good: the run itself succeeded
        // (a daily round must not fail for it again and again), but the
        // operator hears of it once, when it happens.
        r.warnings = SendOutgoingMail(io.dir, io.status, io.cancel, &done);
        for (const std::string& line : r.warnings) io.problems.addLine("gavlin: warning: " + line);
        CheckInterrupted();
    } catch (const Interrupted& i) {
        // What was sent is sent (those notices are gone); the others wait.
        ClearInterrupt();
        io.problems.addLine("Stopped by signal " + std::to_string(i.signal) +
                            " between two notices; the notices left in the folder are sent by the next send.");
        return Stopped(SummaryLine(done) + "; stopped by a signal", i.signal);
    } catch (const std::exception& e) {
        return Failed(io, SummaryLine(done) + "; failed", Failure{kSendErrorText, e.what(), {}});
    }
    r.summary = SummaryLine(done);
    return r;
}

// As Run System Maintenance: the two informational messages end it normally.
OperationResult MaintenanceOperation(const OperationIO& io) {
    OperationResult r;
    try {
        switch (CheckAuctionsFile(io.dir)) {
            case AuctionsFileState::Missing:
                io.info.addLine(kNoAuctionsOnFile);
                r.summary = "maintenance: no auctions on file";
                return r;
            case AuctionsFileState::TooShort:
                io.info.addLine(kNoAuctionsFound);
                r.summary = "maintenance: no auctions";
                return r;
            case AuctionsFileState::Ready:
                break;
        }
        const MaintenanceSummary done = MaintenanceRun(io.dir, io.status, io.progress);
        r.summary = "maintenance: " + std::to_string(done.checked) + " auctions checked, " +
                    std::to_string(done.closed) + " closed, " + std::to_string(done.notices.size()) +
                    " notices written";
    } catch (const FileError& e) {
        return Failed(io, {}, Failure::From(e));
    }
    return r;
}

OperationResult PagesOperation(const OperationIO& io, PageCommand command) {
    KeepingMessenger messenger(io.messenger);
    if (RunPageCommand(command, io.dir, io.progress, messenger) != PageResult::Failed) return {};
    // The box has told it; the value carries the same words.
    OperationResult r;
    r.end = OperationResult::End::Failed;
    r.failure = Failure{messenger.last, {}, {}};
    return r;
}

OperationResult UploadResult(const UploadRun& run) {
    OperationResult r;
    r.summary = run.SummaryLine();
    const std::vector<std::string> refusals = run.RefusalLines();
    if (run.failed() || !refusals.empty()) {
        r.summary += "; failed";
        r.end = OperationResult::End::Failed;
        r.failure = Failure{run.failed() ? run.error() : refusals.front(), {}, {}};
    }
    return r;
}

// As FTP Files in the FTP window with the configured settings, without the
// window's second between steps.
OperationResult UploadOperation(const OperationIO& io, const UploadOptions& options) {
    try {
        const ConfigRecord config = ReadConfig(io.dir);
        std::string password;
        try {
            password = AccountSecret(io.dir, Account::Ftp, config.FTPLogonPassword).value;
        } catch (const CredentialError& e) {
            return Failed(io, {}, Failure{e.what(), {}, {}});
        }
        UploadSettings s{Trim(config.FTPHostName),        Trim(config.FTPLogonName), password,
                         Trim(config.FTPUploadDirectory), LocalFilesPattern(io.dir), options.changedOnly};
        switch (CheckUpload(io.dir, s)) {
            case UploadCheck::NoFiles: {
                io.info.addLine(kNoFilesToSend);
                OperationResult r;
                r.summary = "upload: no files to send";
                return r;
            }
            case UploadCheck::MissingData:
                return Failed(io, {}, Failure{kFillInAllBoxes, {}, {}});
            case UploadCheck::Ready:
                break;
        }
        if (auto server = ParseFtpHost(s.host))
            if (auto warning = ClearTextLogonWarning("FTP", s.host, server->security == FtpServer::Security::None))
                io.status.addLine(*warning);

        // SIGINT, SIGTERM, SIGHUP: the transfer under way is abandoned (its
        // page keeps its old content on the server), what was sent is recorded.
        InterruptibleRun interruptible;
        const std::atomic<bool>& stop = InterruptFlag();
        UploadRun run(io.dir, s, options, [&](const std::string& text) { io.status.addLine(text); });
        run.Advance();
        while (run.state() != UploadRun::State::Done) {
            const bool hadFailed = run.failed();
            const auto outcome = run.Perform(stop);
            for (const auto& w : run.TakeWarnings()) io.problems.addLine(w);
            // A failure is reported once, where the window would show it.
            if (outcome == UploadRun::Outcome::Failed && !hadFailed && !stop) io.problems.addLine(run.error());
            run.Advance();
        }
        const std::string summary = run.SummaryLine();
        if (const int sig = PendingInterrupt(); sig != 0) {
            ClearInterrupt();
            io.status.addLine(summary);
            io.problems.addLine("Stopped by signal " + std::to_string(sig) + " (" + SignalName(sig) +
                                "); the page being sent keeps its old content on the server, the others go with "
                                "the next upload.");
            return Stopped(summary + "; stopped by signal " + std::to_string(sig), sig);
        }
        // Each page the server refused, in its words; the others went on.
        for (const auto& line : run.RefusalLines()) io.problems.addLine(line);
        // The window ends on the same count, beside its status line.
        io.status.addLine(summary);
        return UploadResult(run);
    } catch (const FileError& e) {
        return Failed(io, {}, Failure::From(e));
    }
}

}  // namespace gavlin
