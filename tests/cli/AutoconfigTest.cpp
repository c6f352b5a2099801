// The look-up of a provider's published mail settings against a local HTTPS
// server (tests/servers/autoconfig_server.py) with a CA made for the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/Cli.h"
#include "cli/FirstSite.h"
#include "platform/MailAutoconfig.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "support/StopChild.h"
#include "support/TempDir.h"

namespace gavlin {
namespace {

using test::TempDir;

// Starts one Python HTTPS server for the whole suite in a temporary folder. The server writes its
// port and the requests it received there, along with the ca.pem of a CA made for the test. Each
// test chooses the server's behaviour through the first segment of the lookup base.
class AutoconfigServer : public ::testing::Test {
protected:
    // The parent forks and the child execs python3 on the script. The parent then polls for the
    // "port" file up to 200 times at 50 ms, about 10 seconds, before it gives up.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const std::string script =
            std::string(std::getenv("GAVLIN_SOURCE_DIR")) + "/tests/servers/autoconfig_server.py";
        pid_ = ::fork();
        // If exec fails, the child leaves at once with status 127, so it never goes on to run the
        // tests' own code.
        if (pid_ == 0) {
            ::execl("/usr/bin/python3", "python3", script.c_str(), folder_->path().c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !folder_->exists("port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(folder_->exists("port")) << "the test HTTPS server did not start";
        port_ = folder_->read("port");
    }
    // The child is stopped before the folder is deleted, so the server is not left writing into a
    // removed directory.
    static void TearDownTestSuite() {
        test::StopChild(pid_);
        delete folder_;
    }
    // Every test trusts the test CA unless it unsets this itself. TearDown clears both variables,
    // so a test that unsets one early leaves nothing behind.
    void SetUp() override { ::setenv("GAVLIN_CA_FILE", (folder_->path() / "ca.pem").c_str(), 1); }
    void TearDown() override {
        ::unsetenv("GAVLIN_AUTOCONFIG_BASE");
        ::unsetenv("GAVLIN_CA_FILE");
    }
    static void Serve(const std::string& kase) {
        ::setenv("GAVLIN_AUTOCONFIG_BASE", ("https://127.0.0.1:" + port_ + "/" + kase).c_str(), 1);
    }
    // Returns the server's request log, or an empty string when no request has arrived yet.
    static std::string Requests() { return folder_->exists("requests.log") ? folder_->read("requests.log") : ""; }

    static inline TempDir* folder_ = nullptr;
    static inline pid_t pid_ = -1;
    static inline std::string port_;
};

TEST_F(AutoconfigServer, TheFirstPlaceAnswersWithTheAddressAsked) {
    Serve("good");
    // The "+" and "@" in the address must reach the server percent-escaped, as %2B and %40, in the
    // emailaddress query.
    const AutoconfigLookup found = LookUpAutoconfig("ann+auction@club.test", 3000);
    ASSERT_TRUE(found.document) << testing::PrintToString(found.problems);
    EXPECT_EQ(found.document->pop3->hostname, "pop.first.test");
    EXPECT_NE(Requests().find("/good/mail/config-v1.1.xml?emailaddress=ann%2Bauction%40club.test"), std::string::npos)
        << Requests();
    // As the set-up takes it: the user name from its placeholder, the security from socketType.
    const auto settings = FindMailSettings("ann@club.test", nullptr, 3000);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->provider, "Club & Co Mail");
    EXPECT_EQ(MailHostField(settings->pop3, false), "pop3s://pop.first.test:1995");
    EXPECT_EQ(MailHostField(settings->smtp, true), "smtp://smtp.club.test");
    EXPECT_EQ(MailUserName(settings->userName, "ann@club.test"), "ann");
}

TEST_F(AutoconfigServer, WithoutAnAnswerThereTheWellKnownPlaceIsAsked) {
    // In the "fallback" case the first place answers 404 and the well-known place answers. The
    // lookup therefore succeeds and keeps exactly one problem, the one from the first place.
    Serve("fallback");
    const AutoconfigLookup found = LookUpAutoconfig("ann@club.test", 3000);
    ASSERT_TRUE(found.document);
    EXPECT_EQ(found.document->pop3->hostname, "pop.wellknown.test");
    EXPECT_NE(found.url.find("/.well-known/autoconfig/mail/config-v1.1.xml"), std::string::npos);
    ASSERT_EQ(found.problems.size(), 1u);
    EXPECT_NE(found.problems[0].find("answered 404"), std::string::npos) << found.problems[0];
}

TEST_F(AutoconfigServer, NothingUsableIsSaidPerPlace) {
    // timeoutMs is the limit given to each place. The "slow" case uses 500 ms, so its failure is
    // reached quickly.
    struct Case {
        const char* kase;
        long timeoutMs;
        const char* says;  // in both places' lines
    } cases[] = {
        {"missing", 3000, "the server answered 404"},
        {"badxml", 3000, "not a well-formed XML document"},
        {"slow", 500, "no answer for 1 second"},
    };
    for (const Case& c : cases) {
        Serve(c.kase);
        // The time is measured across both places together. For "slow" the bound below is 2 × 500
        // + 2000 = 3000 ms, which is two time-outs plus slack.
        const auto started = std::chrono::steady_clock::now();
        const AutoconfigLookup found = LookUpAutoconfig("ann@club.test", c.timeoutMs);
        EXPECT_FALSE(found.document) << c.kase;
        ASSERT_EQ(found.problems.size(), 2u) << c.kase;
        for (const std::string& p : found.problems) EXPECT_NE(p.find(c.says), std::string::npos) << p;
        // Each place waits no longer than its time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * c.timeoutMs + 2000));
        std::vector<std::string> problems;
        // When given a vector, FindMailSettings fills it with the same two per-place problems.
        EXPECT_FALSE(FindMailSettings("ann@club.test", &problems, c.timeoutMs)) << c.kase;
        EXPECT_EQ(problems.size(), 2u);
    }
    // A document without POP3 is an answer, but no mailbox Gavlin can fetch from.
    Serve("imaponly");
    // The document is accepted, but the POP3 host is left empty and the note explains why.
    const auto imap = FindMailSettings("ann@club.test", nullptr, 3000);
    ASSERT_TRUE(imap);
    EXPECT_TRUE(imap->pop3.host.empty());
    EXPECT_NE(imap->note.find("no POP3 server"), std::string::npos);
}

TEST_F(AutoconfigServer, AServerWithoutATrustedCertificateIsNotBelieved) {
    Serve("good");
    ::unsetenv("GAVLIN_CA_FILE");
    // Without the CA file the test server's certificate is not trusted. Both places fail, and the
    // first problem names the certificate.
    const AutoconfigLookup found = LookUpAutoconfig("ann@club.test", 3000);
    EXPECT_FALSE(found.document);
    ASSERT_EQ(found.problems.size(), 2u);
    EXPECT_NE(found.problems[0].find("certificate"), std::string::npos) << found.problems[0];
}

TEST_F(AutoconfigServer, InitTakesTheServersItFinds) {
    Serve("fallback");
    TempDir dir;
    // No POP3 or SMTP host is given on the command line, so init has to take them from the lookup
    // in the "fallback" case.
    const CommandLine cl =
        ParseCommandLine({"init", "--site-name", "Club", "--address", "ann@club.test", "--pop3-password", "pw"});
    std::ostringstream out, err;
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    ASSERT_EQ(RunCommand(cl.command, dir.path(), out, err, options), 0) << err.str();
    EXPECT_NE(err.str().find("Mail settings for Club & Co Mail from the provider's published settings"),
              std::string::npos)
        << err.str();
    const ConfigRecord c = ReadConfig(dir.path());
    EXPECT_EQ(Trim(c.EmailPop3HostName), "pop3s://pop.wellknown.test:1995");  // in full from gavlin.ini
    EXPECT_EQ(Trim(c.EmailSMTPHostName), "smtp://smtp.club.test");
    EXPECT_EQ(Trim(c.EmailPop3UserName), "ann");
}

}  // namespace
}  // namespace gavlin
