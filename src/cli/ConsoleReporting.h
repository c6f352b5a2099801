#pragma once
// Standard-output and standard-error versions of the reporting interfaces.
#include <ostream>
#include <string>

#include "cli/Commands.h"
#include "cli/ConsoleText.h"
#include "platform/Reporting.h"
#include "round/Operations.h"

namespace gavlin {

// A status line as the console shows it: on a terminal a control character of
// a record value (a line break in a description) is shown escaped, so that it
// never splits the line or drives the terminal; written to a file or a pipe,
// the stored bytes pass unchanged.
inline std::string ConsoleLine(std::ostream& out, const std::string& text) {
    const auto* console = dynamic_cast<const ConsoleStream*>(&out);
    return console && console->toTerminal() ? EscapeControls(text) : text;
}

// Prints each status text on a line of its own; the percentage shows on a
// terminal's standard error only (see ConsoleStream).
class ConsoleProgress : public ProgressSink {
public:
    explicit ConsoleProgress(std::ostream& out) : out_(out) {}
    void setStatus(const std::string& text) override { out_ << ConsoleLine(out_, text) << '\n' << std::flush; }
    void setPercent(int percent) override {
        if (auto* console = dynamic_cast<ConsoleStream*>(&out_)) console->showPercent(percent);
    }

private:
    std::ostream& out_;
};

class ConsoleLog : public StatusLog {
public:
    explicit ConsoleLog(std::ostream& out) : out_(out) {}
    void addLine(const std::string& line) override { out_ << ConsoleLine(out_, line) << '\n' << std::flush; }

private:
    std::ostream& out_;
};

// Prints a box's text on standard error. Nobody is there to answer a question,
// so a command never takes a choice on its own: Yes/No is No, OK/Cancel is Cancel.
// A plain box with only OK informs ("No Auctions Found!") and goes to info,
// which -q silences; a warning, an error or a question always reaches err.
class ConsoleMessenger : public Messenger {
public:
    explicit ConsoleMessenger(std::ostream& err) : err_(err), info_(err) {}
    ConsoleMessenger(std::ostream& err, std::ostream& info) : err_(err), info_(info) {}
    MsgResult show(const std::string& text, const std::string&, MsgIcon icon, MsgButtons buttons) override {
        const bool informs = buttons == MsgButtons::Ok && (icon == MsgIcon::None || icon == MsgIcon::Information);
        (informs ? info_ : err_) << text << '\n' << std::flush;
        switch (buttons) {
            case MsgButtons::YesNo:
                return MsgResult::No;
            case MsgButtons::OkCancel:
                return MsgResult::Cancel;
            case MsgButtons::Ok:
                break;
        }
        return MsgResult::Ok;
    }

private:
    std::ostream& err_;
    std::ostream& info_;
};

// An operation's sinks on the console: status lines on standard output,
// problems on standard error, informing texts where -q silences them.
struct ConsoleIO {
    explicit ConsoleIO(const CliContext& c)
        : status(c.out), problems(c.err), info(c.info()), progress(c.out), messenger(c.err, c.info()), io{c.dir,
                                                                                                          status,
                                                                                                          problems,
                                                                                                          info,
                                                                                                          progress,
                                                                                                          messenger,
                                                                                                          nullptr} {}
    ConsoleLog status, problems, info;
    ConsoleProgress progress;
    ConsoleMessenger messenger;
    OperationIO io;
};

// Runs an operation for a command: its summary for the log, its exit status.
template <class Op>
int RunOperation(const CliContext& c, Op&& op) {
    ConsoleIO console(c);
    const OperationResult r = op(console.io);
    if (!r.summary.empty()) c.summarize(r.summary);
    return r.exitStatus();
}

}  // namespace gavlin
