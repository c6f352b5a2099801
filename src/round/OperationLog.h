#pragma once
// How a window's operation leaves in gavlin.log the lines that the matching
// command leaves: its status lines, its problems (marked !) and one summary,
// written through the same site log.
#include <string>

#include "cli/SiteLog.h"
#include "platform/Reporting.h"
#include "round/Operations.h"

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

class NoProgress : public ProgressSink {
public:
    void setStatus(const std::string&) override {}
    void setPercent(int) override {}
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
          io_{dir, status_, problems_, info_, progress_, messenger, cancel} {}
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
    NoProgress progress_;
    OperationIO io_;
};

}  // namespace gavlin
