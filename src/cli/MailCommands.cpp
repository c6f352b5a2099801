#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "mail/MailExchange.h"
#include "platform/Interrupt.h"

namespace gavlin {

namespace {

// The box text as the window shows it, then what went wrong, for the operator's log.
int Failed(const CliContext& c, const char* boxText, const std::exception& e) {
    c.err << boxText << '\n' << "gavlin: " << e.what() << '\n' << std::flush;
    return 1;
}

// Passes the status lines on and counts those that start with one of the
// given texts, for the command's summary line.
class CountingLog : public StatusLog {
public:
    CountingLog(StatusLog& to, std::vector<std::string> starts) : to_(to), starts_(std::move(starts)) {
        counts_.resize(starts_.size());
    }
    void addLine(const std::string& line) override {
        for (std::size_t i = 0; i < starts_.size(); ++i)
            if (line.rfind(starts_[i], 0) == 0 ||
                (starts_[i][0] == '*' && line.find(starts_[i].substr(1)) != std::string::npos))
                ++counts_[i];
        to_.addLine(line);
    }
    long count(std::size_t i) const { return counts_[i]; }

private:
    StatusLog& to_;
    std::vector<std::string> starts_;
    std::vector<long> counts_;
};

std::string Counted(long n, const char* what) {
    return std::to_string(n) + " " + what;
}

}  // namespace

int CmdRetrieve(const CliContext& c) {
    ConsoleLog console(c.out);
    // "*" counts a text anywhere in the line. Each message counts once: the
    // line of a stuck message ("is stuck: it could not be retrieved in 3
    // Connects") and that of one failing now, even the time that makes it
    // stuck ("could not be retrieved: ...; it is stuck"), each match one text.
    CountingLog log(console, {"Retrieving Message # ", "*is an Incoming Gavlin Message!", "Adding ",
                              "*) could not be retrieved: ", "*) is stuck: ", "*could not be deleted",
                              "Making Receipt for ", "Making Outbid Notice for "});
    auto summarize = [&](const char* end) {
        std::string s = "retrieve: " + Counted(log.count(0), "messages") + ", " + Counted(log.count(1), "forms") +
                        " (" + std::to_string(log.count(2)) + " stored), " +
                        Counted(log.count(0) - log.count(1), "other mails kept");
        if (log.count(3)) s += ", " + Counted(log.count(3), "not retrievable");
        if (log.count(4)) s += ", " + Counted(log.count(4), "stuck");
        if (log.count(5)) s += ", " + Counted(log.count(5), "deletions refused");
        // Only with receipts turned on, so a site without them keeps its summary.
        if (log.count(6)) s += ", " + Counted(log.count(6), "receipts");
        if (log.count(7)) s += ", " + Counted(log.count(7), "outbid notices");
        c.summarize(s + end);
    };
    try {
        // A signal after the last safe point stops nothing: the command line
        // says that the run is complete.
        RetrieveMail(c.dir, log);
        summarize("");
    } catch (const Interrupted& i) {
        ClearInterrupt();
        summarize("; stopped by a signal");
        c.err << "Stopped by signal " << i.signal << " at a safe point; what was stored stays stored, and the "
              << "messages not yet stored stay in the mailbox for the next retrieve.\n"
              << std::flush;
        return 128 + i.signal;
    } catch (const std::exception& e) {
        summarize("; failed");
        return Failed(c, kDownloadErrorText, e);
    }
    return 0;
}

int CmdSend(const CliContext& c) {
    ConsoleLog console(c.out);
    // A notice is sent when the connection is closed after the server took it.
    CountingLog log(console, {"Disconnecting...", "Set aside : "});
    auto summarize = [&](const char* end) {
        c.summarize("send: " + Counted(log.count(0), "sent") + ", " + Counted(log.count(1), "set aside") + end);
    };
    try {
        // A notice set aside was refused for good: the run itself succeeded
        // (a daily round must not fail for it again and again), but the
        // operator hears of it once, when it happens.
        for (const std::string& line : SendOutgoingMail(c.dir, log))
            c.err << "gavlin: warning: " << line << '\n' << std::flush;
        summarize("");
        CheckInterrupted();
    } catch (const Interrupted& i) {
        // What was sent is sent (those notices are gone); the others wait.
        ClearInterrupt();
        summarize("; stopped by a signal");
        c.err << "Stopped by signal " << i.signal << " between two notices; the notices left in the folder are sent "
              << "by the next send.\n"
              << std::flush;
        return 128 + i.signal;
    } catch (const std::exception& e) {
        summarize("; failed");
        return Failed(c, kSendErrorText, e);
    }
    return 0;
}

}  // namespace gavlin
