// What a mail failure says to the operator: the server, the step, the server's
// own words and the time-out that actually ended the wait; never an error
// number or an empty slot. The misbehaving servers are small fakes: a real
// server cannot be made to stay silent or turn a connection away on demand.
#include <gtest/gtest.h>

#include <string>

#include "platform/Failure.h"
#include "platform/MailClients.h"
#include "support/LoopbackPort.h"
#include "support/MuteServer.h"

using namespace gavlin;
using gavlin::test::MuteServer;

namespace {

std::string Pop3Failure(const std::string& hostPort, const MailOptions& options) {
    try {
        Pop3Session session(ParsePop3Host(hostPort), "user", "secret", options);
        session.List();
    } catch (const MailError& e) {
        return e.what();
    }
    return "no failure";
}

std::string SmtpFailure(const std::string& hostPort, const MailOptions& options) {
    try {
        SmtpConnection connection(ParseSmtpHost(hostPort), "", "", options);
        connection.TrySender("auctions@example.com");
    } catch (const MailError& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(MailWording, SaysTheServerTheStepTheServersWordsAndTheTimeOutUsed) {
    // A connection time-out shorter than the answer time-out: the words must
    // give the one that ended the wait.
    MailOptions options;
    options.connectSeconds = 2;
    options.stallSeconds = 7;
    struct Case {
        const char* what;
        bool smtp;
        std::string greeting;  // what the fake says first; it answers nothing after that
        std::string says;      // after "POP3 server HOST:PORT: " or "SMTP server HOST:PORT: "
    };
    const Case cases[] = {
        {"silent after its greeting", false, "+OK ready\r\n", "no answer for 2 seconds after CAPA"},
        {"silent from the start", false, "", "connected, but the server sent no greeting in 2 seconds"},
        {"a greeting that turns the connection away", true, "554 5.3.2 No service here\r\n",
         "the server refused the connection: 554 5.3.2 No service here"},
        {"silent after its SMTP greeting", true, "220 ready\r\n", "no answer for 2 seconds after EHLO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MuteServer server(c.greeting);
        const std::string said =
            c.smtp ? SmtpFailure(server.hostPort(), options) : Pop3Failure(server.hostPort(), options);
        EXPECT_EQ(said, std::string(c.smtp ? "SMTP" : "POP3") + " server " + server.hostPort() + ": " + c.says);
    }
    // Nothing listening: the system's words, without an error number.
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort());
    const std::string said = Pop3Failure(nowhere, options);
    EXPECT_EQ(said.rfind("POP3 server " + nowhere + ": server not reachable (", 0), 0u) << said;
    EXPECT_EQ(said.find("errno"), std::string::npos) << said;
}

TEST(MailWording, ALibrarysErrorNumberIsLeftOut) {
    const std::pair<std::string, std::string> cases[] = {
        {"Failure when receiving data from the peer: response reading failed (errno: 115)",
         "Failure when receiving data from the peer: response reading failed"},
        {"first (errno: 1), then (errno: 22)", "first, then"},
        {"Connection refused", "Connection refused"},
        {"a broken (errno: 1", "a broken (errno: 1"},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(WithoutErrorNumber(text), words) << text;
}
