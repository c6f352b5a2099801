#include <exception>
#include <ostream>

#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "mail/MailExchange.h"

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
        SendOutgoingMail(c.dir, log);
    } catch (const std::exception& e) {
        return Failed(c, kSendErrorText, e);
    }
    return 0;
}

}  // namespace gavlin
