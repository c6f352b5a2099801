#include <exception>
#include <ostream>
#include <string>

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

}  // namespace

int CmdRetrieve(const CliContext& c) {
    ConsoleLog log(c.out);
    try {
        RetrieveMail(c.dir, log);
    } catch (const std::exception& e) {
        return Failed(c, kDownloadErrorText, e);
    }
    return 0;
}

int CmdSend(const CliContext& c) {
    ConsoleLog log(c.out);
    try {
        // A notice set aside was refused for good: the run itself succeeded
        // (a daily round must not fail for it again and again), but the
        // operator hears of it once, when it happens.
        for (const std::string& line : SendOutgoingMail(c.dir, log))
            c.err << "gavlin: warning: " << line << '\n' << std::flush;
        CheckInterrupted();
    } catch (const Interrupted& i) {
        // What was sent is sent (those notices are gone); the others wait.
        ClearInterrupt();
        c.err << "Stopped by signal " << i.signal << " between two notices; the notices left in the folder are sent "
              << "by the next send.\n"
              << std::flush;
        return 128 + i.signal;
    } catch (const std::exception& e) {
        return Failed(c, kSendErrorText, e);
    }
    return 0;
}

}  // namespace gavlin
