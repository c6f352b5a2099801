#pragma once
// How a window's operation leaves in gavlin.log the lines that the matching
// command leaves: its status lines, its problems (marked !) and one summary,
// written through the same site log.
#include <string>

#include "cli/SiteLog.h"
#include "platform/Reporting.h"
#include "round/Operations.h"
#include "round/Round.h"

namespace gavlin {

// Each line into the log as kind, and on to `to` when there is one (the window's status box).
class LoggedLines : public StatusLog {
public:
    LoggedLines(SiteLog& log, SiteLog::Kind kind, StatusLog* to = nullptr) : log_(log), kind_(kind), to_(to) {}
    void addLine(const std::string& line) override {
        log_.write(kind_, line);
        if (to_) to_->addLine(line);
    }

private:
    SiteLog& log_;
    SiteLog::Kind kind_;
    StatusLog* to_;
};

// A progress label's texts are status lines of the command (the page
// commands print each one): into the log, the percentage only on to `to`.
class LoggedProgress : public ProgressSink {
public:
    explicit LoggedProgress(SiteLog& log, ProgressSink* to = nullptr) : log_(log), to_(to) {}
    void setStatus(const std::string& text) override {
        log_.write(SiteLog::Kind::Status, text);
        if (to_) to_->setStatus(text);
    }
    void setPercent(int percent) override {
        if (to_) to_->setPercent(percent);
    }

private:
    SiteLog& log_;
    ProgressSink* to_;
};

// For an operation that shows no box (retrieve, send): should one come, it is
// answered as nobody is there, and its text stays in the log.
class NoBoxes : public Messenger {
public:
    MsgResult show(const std::string&, const std::string&, MsgIcon, MsgButtons buttons) override {
        return buttons == MsgButtons::YesNo      ? MsgResult::No
               : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                                 : MsgResult::Ok;
    }
};

// Each box's text into the log as the command line prints it (a box that
// only informs as a status line, any other as a problem), then on to the
// front end's boxes.
class LoggingMessenger : public Messenger {
public:
    LoggingMessenger(SiteLog& log, Messenger& to) : log_(log), to_(to) {}
    MsgResult show(const std::string& text, const std::string& title, MsgIcon icon, MsgButtons buttons) override {
        const bool informs = buttons == MsgButtons::Ok && (icon == MsgIcon::None || icon == MsgIcon::Information);
        log_.write(informs ? SiteLog::Kind::Status : SiteLog::Kind::Problem, text);
        return to_.show(text, title, icon, buttons);
    }
    void showFileError(const FileError& e, const std::string& title) override {
        log_.write(SiteLog::Kind::Problem, e.what());
        to_.showFileError(e, title);
    }

private:
    SiteLog& log_;
    Messenger& to_;
};

// One operation of a window, logged as its command: the window's status box
// gets the status lines; problems and informing texts go to the log only (the
// window shows them in its boxes).
class LoggedOperation {
public:
    LoggedOperation(const std::filesystem::path& dir, const std::string& command, StatusLog* statusBox,
                    Messenger& messenger, const std::atomic<bool>* cancel)
        : command_(command),
          log_(dir, command, true),
          status_(log_, SiteLog::Kind::Status, statusBox),
          problems_(log_, SiteLog::Kind::Problem),
          info_(log_, SiteLog::Kind::Status),
          progress_(log_),
          messenger_(log_, messenger),
          io_{dir, status_, problems_, info_, progress_, messenger_, cancel} {}
    const OperationIO& io() const { return io_; }
    SiteLog& log() { return log_; }
    // The summary line, as the command line writes it.
    void end(const OperationResult& r) {
        log_.write(SiteLog::Kind::Summary, CommandSummary(command_, r.summary, r.exitStatus()));
    }

private:
    std::string command_;
    SiteLog log_;
    LoggedLines status_, problems_, info_;
    LoggedProgress progress_;
    LoggingMessenger messenger_;
    OperationIO io_;
};

// The round for a window (the main window's timer), under the lock the caller
// holds: its lines and its summary in gavlin.log as `gavlin round` leaves
// them, and the result to show ("last round 14:30: failed at upload (see the
// log)"). Boxes go to messenger (NoBoxes for a run nobody watches).
inline RoundResult RunRoundLogged(const std::filesystem::path& dir, StatusLog* statusBox, Messenger& messenger,
                                  const std::atomic<bool>* cancel = nullptr) {
    LoggedOperation logged(dir, "round", statusBox, messenger, cancel);
    const RoundResult round = RunRound(logged.io());
    logged.log().write(SiteLog::Kind::Summary, CommandSummary("round", round.summary, round.exitStatus()));
    return round;
}

}  // namespace gavlin
