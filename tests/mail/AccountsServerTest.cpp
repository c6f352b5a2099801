// Long settings, visitors' long addresses, passwords from a command and
// OAuth2, against the real servers of tests/servers/mail_servers.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "MailServers.h"
#include "MailTestSupport.h"
#include "cli/Cli.h"
#include "platform/Clock.h"
#include "servers/ftp_test_server.h"
#include "store/FullValues.h"
#include "store/Settings.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// config.dat as the configuration window saves it: each value cut to its
// field, the longer ones whole in gavlin.ini.
void Configure(const TempDir& d, ConfigRecord c, const std::string& moreSettings = "") {
    // Prepares the directory, then lets KeepFullValues see both the parsed settings and the record
    // before the settings are saved, so values too long for their field reach gavlin.ini. The
    // record is written as slot 1 afterwards.
    PrepareApplicationDirectory(d.path());
    // moreSettings holds sections such as [pop3] or [smtp] with password-from, password-command
    // and logon, exactly as the tests pass them; it is empty by default.
    Settings s = Settings::Parse(moreSettings);
    KeepFullValues(s, c);
    s.save(d.path());
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    // A site with a category, so that config check has nothing to warn about the site itself.
    CategoryRecord books;
    books.CatName = "Books";
    WriteRecord(RecordPath<CategoryRecord>(d.path()), 1, books);
}

// Starts from DefaultConfigRecord and points POP3 and SMTP at the plain hosts of the test servers,
// with a fixed site address and the POP3 password "secret". Each test then changes only the fields
// it is about.
ConfigRecord Mail(const MailServers& servers, const std::string& pop3User) {
    ConfigRecord c = DefaultConfigRecord();
    c.EmailAddress = "auctions@example.com";
    c.EmailUserName = "Auction Desk";
    c.EmailPop3HostName = servers.host("pop3");
    c.EmailPop3UserName = pop3User;
    c.EmailPop3Password = "secret";
    c.EmailSMTPHostName = servers.host("smtp");
    c.AutoValidate = "Y";
    return c;
}

// Wraps URL-encoded form fields in a minimal mail: headers, a blank line, then one body line
// starting GAVLIN=. In the fields, %40 stands for @ in addresses.
std::string Form(const std::string& fields) {
    return "From: visitor@example.com\r\nTo: auctions@example.com\r\nSubject: Form posted from Mozilla\r\n\r\n"
           "GAVLIN=" +
           fields + "\r\n";
}

// Runs a gavlin command in d and returns its exit status. Standard output and standard error are
// copied out only when a pointer is given, so a caller can skip either.
int Gavlin(const char* command, const TempDir& d, std::string* outText = nullptr, std::string* errText = nullptr) {
    std::ostringstream out, err;
    const int rc = RunCommand(command, d.path(), out, err);
    if (outText) *outText = out.str();
    if (errText) *errText = err.str();
    return rc;
}

// Each test gets the shared MailServers and its own TempDir. The clock is fixed at 2026-03-07
// 09:05:01, so anything the program derives from the current time is the same on every run.
class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        servers = &MailServers::ForTest();
        SetClockForTests([] {
            LocalTime t;
            t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 1;
            return t;
        });
    }
    // An empty function gives the clock back, so the fixed time does not outlive this test.
    void TearDown() override { SetClockForTests({}); }
    MailServers* servers = nullptr;
    TempDir d;
};

}  // namespace

// config.dat holds 20 characters of the POP3 log-on name; Dovecot's user has 28.
// gavlin config check on dir: its status, standard output and standard error.
static int ConfigCheck(const std::filesystem::path& dir, std::string& out, std::string& err) {
    // Unlike Gavlin, this passes RunOptions with "check" as the sub-command, so the run is "config
    // check".
    std::ostringstream o, e;
    RunOptions run;
    run.commandOptions = {"check"};
    const int rc = RunCommand("config", dir, o, e, run);
    out = o.str();
    err = e.str();
    return rc;
}

// The 28-character name is longer than the 20-character field; a retrieve that logs on and empties
// the mailbox shows that the whole name kept in gavlin.ini was used.
TEST_F(Accounts, ALogOnNameLongerThanItsFieldLogsOn) {
    const std::string user = "firstname.lastname@gmail.com";
    Configure(d, Mail(*servers, user));
    // The test expects the POP3 log-on name field at offset 307 of config.dat, holding only the
    // first 20 characters of the name.
    EXPECT_EQ(d.read("config.dat").substr(307, 20), "firstname.lastname@g");
    servers->deliver(user, Form("REGISTER&ALIAS=longname&EMAIL=a%40example.com"));
    std::string out, err;
    // ASSERT, so the checks below do not run on a failed retrieve; standard error is printed on
    // failure.
    ASSERT_EQ(Gavlin("retrieve", d, &out, &err), 0) << err;
    EXPECT_NE(out.find("Message 1.msg is an Incoming Gavlin Message!"), std::string::npos) << out;
    // An empty mailbox on the server shows the message was fetched and deleted there.
    EXPECT_TRUE(servers->mailbox(user).empty());

    // Another tool puts a different name into the record: the kept full value
    // no longer counts, and the log-on uses what the record says.
    ConfigRecord edited = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(d.path()), 1);
    // These 20 characters differ from the first 20 of the kept name (…@g against …@h), so the kept
    // value no longer applies and the log-on uses this short name.
    edited.EmailPop3UserName = "firstname.lastname@h";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, edited);
    // The server has no user by the short name, so the log-on fails and retrieve returns 1.
    EXPECT_EQ(Gavlin("retrieve", d, &out, &err), 1);
}

// A visitor whose address the records cut (35 characters, 25 kept) registers,
// bids and wins; the result notice reaches the SMTP server at the whole address.
TEST_F(Accounts, AVisitorsLongAddressIsKeptAndTheResultNoticeGoesToIt) {
    // A fresh mailbox for POP3, since this test reads messages written straight into the
    // directory, not fetched ones.
    Configure(d, Mail(*servers, servers->freshMailbox()));
    const std::string margaret = "margaret.thompson-smith@outlook.com";
    // Margaret's address is 35 characters; the user file keeps 25 of them.
    d.write("1.msg", Form("REGISTER&ALIAS=maggie&REALNAME=Margaret&PASSWORD=pw1&EMAIL=margaret.thompson-smith%40"
                          "outlook.com"));
    d.write("2.msg", Form("REGISTER&ALIAS=sam&REALNAME=Sam&PASSWORD=pw2&EMAIL=sam%40example.com"));
    // The records would store this one like Margaret's: refused.
    d.write("3.msg", Form("REGISTER&ALIAS=other&REALNAME=Other&PASSWORD=pw3&EMAIL=margaret.thompson-smith%40"
                          "other.example"));
    // Sam sells the atlas. Its end, 2 January 2026, is before the fixed clock, so the auction is
    // already over when maintenance runs below.
    d.write("4.msg", Form("NEWAUCTION&CATEGORY=Books&ITEMNAME=Atlas&ENDMONTH=1&ENDDAY=2&ENDYEAR=2026&ENDTIME=10&"
                          "DESCRIPTION=Old+atlas&EMAIL=sam%40example.com&PASSWORD=pw2&MINBID=5"));
    std::string out, err;
    ASSERT_EQ(Gavlin("examine", d, &out, &err), 0) << err;
    // Message 3 shares its first 25 characters with Margaret's address, so it is refused with this
    // exact text.
    EXPECT_NE(out.find("Registration for margaret.thompson-smith@other.example refused: the user file keeps only "
                       "the first 25 characters, and they are those of margaret.thompson-smith@outlook.com, who is "
                       "registered already"),
              std::string::npos)
        << out;
    const auto users = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path()));
    // Margaret and Sam only; the refused registration adds no record.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].Email, "margaret.thompson-smith@o");
    // The whole address is kept apart in addresses.txt, one per line.
    EXPECT_EQ(d.read("addresses.txt"), margaret + "\n");

    const auto item = ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), 1);
    // The bid names the item by its FileName, trimmed of its padding. Margaret bids 12 against
    // Sam's minimum of 5.
    d.write("5.msg", Form("NEWBID&IDENTIFICATION=" + Trim(item.FileName) +
                          "&EMAIL=margaret.thompson-smith%40outlook.com&PASSWORD=pw1&ITEMBID=12"));
    ASSERT_EQ(Gavlin("examine", d, &out, &err), 0) << err;
    // The high bidder field keeps 30 of the 35 characters.
    EXPECT_EQ(ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), 1).HighBidder,
              "margaret.thompson-smith@outloo");  // 30 of 35

    // maintenance produces the result notices and send delivers them, so both must succeed, in
    // this order.
    ASSERT_EQ(Gavlin("maintenance", d, &out, &err), 0) << err;
    ASSERT_EQ(Gavlin("send", d, &out, &err), 0) << err;
    const auto got = servers->received();
    // One notice to the seller and one to the winner.
    ASSERT_EQ(got.size(), 2u);
    bool toSeller = false, toBidder = false;
    // The test does not rely on the order of the received mail; each message is matched by its
    // single recipient.
    for (const auto& m : got) {
        ASSERT_EQ(m.to.size(), 1u);
        if (m.to[0] == "sam@example.com") {
            toSeller = true;
            // The seller's notice names the winner by the whole address, not by the 30 characters
            // in HighBidder.
            EXPECT_NE(m.data.find("High Bidder Email: " + margaret + "\r\n"), std::string::npos) << m.data;
        } else {
            // Any notice not addressed to Sam must be the winner's, with the whole address in both
            // the envelope and the To header.
            EXPECT_EQ(m.to[0], margaret);
            EXPECT_NE(m.data.find("To: " + margaret + "\r\n"), std::string::npos);
            toBidder = true;
        }
    }
    // Both notices must have been seen.
    EXPECT_TRUE(toSeller && toBidder);
}

TEST_F(Accounts, PasswordsFromACommandAndAnOAuth2TokenLogOn) {
    ConfigRecord c = Mail(*servers, servers->freshMailbox());
    // No stored POP3 password: it comes from "echo secret" in the settings.
    c.EmailPop3Password = "";
    // The URL form on the smtpoauth port takes the OAuth2 token, which printf writes without a
    // newline.
    c.EmailSMTPHostName = "smtp://127.0.0.1:" + std::to_string(servers->port("smtpoauth"));
    c.EmailSMTPUserName = "sender";
    const std::string settings =
        "[pop3]\npassword-from = command\npassword-command = echo secret\n"
        "[smtp]\npassword-from = command\npassword-command = printf gavlin-test-token\nlogon = oauth2\n";
    Configure(d, c, settings);
    // The message is delivered to the same mailbox name the record holds.
    servers->deliver(Trim(c.EmailPop3UserName), Form("REGISTER&ALIAS=cmd&EMAIL=cmd%40example.com"));
    // A .out file holds a notice for send: the recipient, the subject, then body lines.
    d.write("a.out", "winner@example.com\r\nAuction Results\r\nYou won.\r\n");
    std::string out, err;
    // retrieve logs on with the command's password and carries out the registration, giving one
    // user.
    EXPECT_EQ(Gavlin("retrieve", d, &out, &err), 0) << err;
    EXPECT_EQ(ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path())).size(), 1u);
    EXPECT_EQ(Gavlin("send", d, &out, &err), 0) << err;
    ASSERT_EQ(servers->received().size(), 1u);
    // The mail came through the OAuth2 server, so the token log-on worked.
    EXPECT_EQ(servers->received()[0].server, "smtpoauth");

    // A token the server does not take, and a command that fails: the notice stays.
    Configure(d, c, "[smtp]\npassword-from = command\npassword-command = echo stale-token\nlogon = oauth2\n");
    d.write("b.out", "winner@example.com\r\nAuction Results\r\nYou won.\r\n");
    // The server refuses "stale-token", so send fails.
    EXPECT_EQ(Gavlin("send", d, &out, &err), 1);
    // "exit 4" makes the command fail; the error names the command and its exit status.
    Configure(d, c, "[smtp]\npassword-from = command\npassword-command = exit 4\nlogon = oauth2\n");
    EXPECT_EQ(Gavlin("send", d, &out, &err), 1);
    EXPECT_NE(err.find("The SMTP token could not be read: The password command \"exit 4\" failed (exit status 4)."),
              std::string::npos)
        << err;
    // Neither failure removed the notice, so a later send can still deliver it.
    EXPECT_TRUE(d.exists("b.out"));
}

// gavlin config check: one line per server, a failure on standard error.
TEST_F(Accounts, ConfigCheckLogsOnToEachServerAndSaysWhatWorkedOrWhyNot) {
    // A local FTP server whose root gets the upload directory "site".
    FtpTestServer ftp;
    std::filesystem::create_directories(ftp.root() / "site");
    ConfigRecord c = Mail(*servers, servers->freshMailbox());
    c.EmailSMTPHostName = "smtp://127.0.0.1:" + std::to_string(servers->port("smtpstarttls"));
    c.EmailSMTPUserName = "sender";
    c.EmailSMTPPassword = "secret";
    c.FTPHostName = ftp.hostPort();
    c.FTPLogonName = FtpTestServer::kUser;
    c.FTPUploadDirectory = "site";
    // The FTP password is given only through the echo command in the settings.
    Configure(d, c, "[ftp]\npassword-from = command\npassword-command = echo secret\n");
    const auto check = [&](std::string& out, std::string& err) { return ConfigCheck(d.path(), out, err); };
    std::string out, err;
    ASSERT_EQ(check(out, err), 0) << err;
    // With all three servers set, standard output has exactly one line per server, in the order
    // POP3, SMTP, FTP.
    EXPECT_EQ(out, "POP3 " + c.EmailPop3HostName + " works: logged on as " + c.EmailPop3UserName +
                       "; 0 messages in the mailbox (none fetched).\n"
                       "SMTP " +
                       c.EmailSMTPHostName +
                       " works: logged on as sender; the sender auctions@example.com is taken; no mail sent.\n"
                       "FTP " +
                       c.FTPHostName +
                       " works: logged on as gavlin; the upload directory site is there; wrote, renamed and "
                       "deleted a test file (.gavlin-check).\n");
    EXPECT_EQ(err, "");
    // The SMTP check stops after the sender, so no mail reaches the server.
    EXPECT_TRUE(servers->received().empty());
    // The FTP check's own file is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(ftp.root() / "site"));

    // The upload uses the password command too.
    d.write("HTML/a.htm", "<html></html>");
    // upload puts HTML/a.htm into site/a.htm with the same password command.
    ASSERT_EQ(Gavlin("upload", d, &out, &err), 0) << out << err;
    EXPECT_TRUE(std::filesystem::exists(ftp.root() / "site" / "a.htm"));

    // Three changes at once: a wrong SMTP password, a missing upload directory, and no POP3 host.
    c.EmailSMTPPassword = "wrong";
    c.FTPUploadDirectory = "missing";
    c.EmailPop3HostName = "";
    Configure(d, c, "[ftp]\npassword-from = command\npassword-command = echo secret\n");
    // Any failure gives status 1. The unset POP3 is only reported as not checked, on standard
    // output.
    EXPECT_EQ(check(out, err), 1);
    EXPECT_EQ(out, "POP3: no server is set; not checked.\n");
    // Failures go to standard error, SMTP first and FTP on a later line.
    EXPECT_EQ(err.find("SMTP " + c.EmailSMTPHostName + " fails: "), 0u) << err;
    EXPECT_NE(err.find("\nFTP " + c.FTPHostName + " fails: "), std::string::npos) << err;
}

// config check goes as far as a round would before the recipients: a server
// that wants TLS or a log-on first (530), a refused sender, and a TLS port
// written without the TLS scheme each fail with what to change; nothing is
// sent.
TEST_F(Accounts, ConfigCheckTriesTheSenderAndSaysWhatToChange) {
    const std::string starttls = servers->host("smtpstarttls");
    const std::string smtps = servers->host("smtps");
    const std::string pop3s = servers->host("pop3s");
    // An empty pop3Host or smtpHost leaves that server unset, so each case checks only one server.
    struct Case {
        const char* name;
        std::string pop3Host, smtpHost, smtpUser, address;
        std::string said;  // the line on standard output or standard error
    };
    const Case cases[] = {
        {"the sender is taken", "", servers->host("smtp"), "", "auctions@example.com",
         "SMTP " + servers->host("smtp") +
             " works: connected (no log-on: that needs the host as smtp:// or smtps:// and a user name); the sender "
             "auctions@example.com is taken; no mail sent."},
        {"submission port without STARTTLS", "", starttls, "", "auctions@example.com",
         "SMTP " + starttls + " fails: SMTP server " + starttls +
             ": the sender <auctions@example.com> was refused: 530 Must issue a STARTTLS command first. The server "
             "takes mail only over TLS, after a log-on: write the host as smtp://" +
             starttls + " (STARTTLS; smtps:// for TLS from the first byte) and set the SMTP user name and password"},
        {"STARTTLS without a log-on", "", "smtp://" + starttls, "", "auctions@example.com",
         "SMTP smtp://" + starttls + " fails: SMTP server smtp://" + starttls +
             ": the sender <auctions@example.com> was refused: 530 5.7.0 Authentication required. The server takes "
             "mail only after a log-on: set the SMTP user name and password"},
        {"a refused sender", "", servers->host("smtp"), "", "refused-sender@example.com",
         "SMTP " + servers->host("smtp") + " fails: SMTP server " + servers->host("smtp") +
             ": the sender <refused-sender@example.com> was refused: 553 5.7.1 Sender address rejected. The site's "
             "address refused-sender@example.com (Email Address in the configuration) must be the address of the "
             "account that sends, or an alias that account may send as: change the Email Address, or allow it as an "
             "alias at the provider"},
        {"an SMTP TLS port written plain", "", smtps, "", "auctions@example.com",
         "SMTP " + smtps + " fails: SMTP server " + smtps + ": this port speaks TLS: write smtps://" + smtps},
        {"a POP3 TLS port written plain", pop3s, "", "", "auctions@example.com",
         "POP3 " + pop3s + " fails: POP3 server " + pop3s + ": this port speaks TLS: write pop3s://" + pop3s},
        {"a POP3 TLS port written for STARTTLS", "pop3://" + pop3s, "", "", "auctions@example.com",
         "POP3 pop3://" + pop3s + " fails: POP3 server pop3://" + pop3s + ": this port speaks TLS: write pop3s://" +
             pop3s},
    };
    // SCOPED_TRACE puts the case's name on any failure inside the round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord config = Mail(*servers, "mb1");  // POP3 is never logged on to here
        config.EmailPop3HostName = c.pop3Host;
        config.EmailSMTPHostName = c.smtpHost;
        config.EmailSMTPUserName = c.smtpUser;
        config.EmailAddress = c.address;
        // Configure writes the record and settings anew each round.
        Configure(d, config);
        std::string out, err;
        const int rc = ConfigCheck(d.path(), out, err);
        // Only the expected lines of working cases contain " works: ". This chooses status 0 and
        // standard output; otherwise status 1 and standard error.
        const bool works = c.said.find(" works: ") != std::string::npos;
        EXPECT_EQ(rc, works ? 0 : 1);
        EXPECT_NE((works ? out : err).find(c.said + "\n"), std::string::npos) << out << err;
    }
    // No case sent mail, the working one included.
    EXPECT_TRUE(servers->received().empty());

    // send gives the same advice.
    ConfigRecord config = Mail(*servers, "mb1");
    config.EmailSMTPHostName = starttls;
    Configure(d, config);
    d.write("a.out", "winner@example.com\r\nAuction Results\r\nYou won.\r\n");
    std::string out, err;
    // send is refused with the same 530 and the same advice, and a.out stays.
    EXPECT_EQ(Gavlin("send", d, &out, &err), 1);
    EXPECT_NE(err.find("530 Must issue a STARTTLS command first. The server takes mail only over TLS, after a log-on: "
                       "write the host as smtp://" +
                       starttls),
              std::string::npos)
        << err;
    EXPECT_TRUE(d.exists("a.out"));
}

// POP3 with an OAuth2 token (SASL XOAUTH2), against the small POP3 server of
// the tests, which checks the exchange; Dovecot would need an identity provider.
// The token never goes in clear text: a host written without a scheme needs
// STLS for it.
TEST_F(Accounts, APop3LogOnWithAnOAuth2Token) {
    // The user "oauth" on fakepop3stls, the test server that offers STLS.
    ConfigRecord c = Mail(*servers, "oauth");
    c.EmailPop3HostName = servers->host("fakepop3stls");
    c.EmailPop3Password = "";
    c.EmailSMTPHostName = "";
    // Each call rewrites the settings with the given password command, so each call can use a
    // different token, then runs config check.
    const auto check = [&](const std::string& command, std::string& out, std::string& err) {
        Configure(d, c, "[pop3]\npassword-from = command\nlogon = oauth2\npassword-command = " + command + "\n");
        return ConfigCheck(d.path(), out, err);
    };
    std::string out, err;
    std::size_t logBefore = servers->fakeLog().size();  // earlier tests' commands stay in the log
    EXPECT_EQ(check("echo gavlin-test-token", out, err), 0) << err;
    // Only the first line is compared; SMTP is unset, and anything it reports is ignored.
    EXPECT_EQ(out.substr(0, out.find('\n')), "POP3 " + c.EmailPop3HostName +
                                                 " works: logged on as oauth with an OAuth2 token; 1 message in the "
                                                 "mailbox (none fetched).");
    const std::string commands = servers->fakeLog().substr(logBefore);
    // In the server's log, STLS comes before AUTH XOAUTH2, so the token went over TLS, and PASS
    // was never sent.
    EXPECT_LT(commands.find("STLS"), commands.find("AUTH XOAUTH2")) << commands;
    EXPECT_EQ(commands.find("PASS"), std::string::npos) << commands;
    // The server refuses "expired-token"; the failure line starts standard error.
    EXPECT_EQ(check("echo expired-token", out, err), 1);
    EXPECT_EQ(err.find("POP3 " + c.EmailPop3HostName + " fails: "), 0u) << err;

    // A server without STLS gets no log-on at all, whichever way the host is written.
    struct Refused {
        std::string host, said;
    };
    // fakepop3 offers no STLS.
    const std::string plain = servers->host("fakepop3");
    const Refused refused[] = {
        {plain, "POP3 " + plain + " fails: POP3 server " + plain +
                    ": an OAuth2 token is never sent in clear text, and the server offers no STLS; nothing was "
                    "sent. Write the host as pop3s://" +
                    plain + " (TLS from the first byte)\n"},
        {"pop3://" + plain, "POP3 pop3://" + plain + " fails: POP3 server pop3://" + plain +
                                ": the server offers no STARTTLS; nothing was sent in clear\n"},
    };
    for (const Refused& r : refused) {
        c.EmailPop3HostName = r.host;
        // Each round reads only its own part of the server's log.
        logBefore = servers->fakeLog().size();
        EXPECT_EQ(check("echo gavlin-test-token", out, err), 1) << r.host;
        EXPECT_EQ(err, r.said);
        const std::string said = servers->fakeLog().substr(logBefore);
        // Neither AUTH nor USER was sent, so no log-on of any kind was tried.
        EXPECT_EQ(said.find("AUTH"), std::string::npos) << said;
        EXPECT_EQ(said.find("USER"), std::string::npos) << said;
    }
    // retrieve refuses the same way, before a message is asked for.
    c.EmailPop3HostName = plain;
    Configure(d, c, "[pop3]\npassword-from = command\nlogon = oauth2\npassword-command = echo gavlin-test-token\n");
    logBefore = servers->fakeLog().size();
    // retrieve fails with the same reason, and the log shows no AUTH.
    EXPECT_EQ(Gavlin("retrieve", d, &out, &err), 1);
    EXPECT_NE(err.find("an OAuth2 token is never sent in clear text"), std::string::npos) << err;
    EXPECT_EQ(servers->fakeLog().substr(logBefore).find("AUTH"), std::string::npos);
}

// SMTP logs on only in URL form, which never falls back to clear text: a
// server without STARTTLS gets no token.
TEST_F(Accounts, AnSmtpOAuth2TokenNeverGoesToAServerWithoutStartTls) {
    ConfigRecord c = Mail(*servers, "mb1");
    c.EmailPop3HostName = "";
    c.EmailSMTPHostName = "smtp://" + servers->host("smtp");
    c.EmailSMTPUserName = "sender";
    Configure(d, c, "[smtp]\npassword-from = command\nlogon = oauth2\npassword-command = echo gavlin-test-token\n");
    d.write("a.out", "winner@example.com\r\nAuction Results\r\nYou won.\r\n");
    std::string out, err;
    // send fails, the notice stays, and the server receives nothing.
    EXPECT_EQ(Gavlin("send", d, &out, &err), 1);
    EXPECT_NE(err.find("the server offers no STARTTLS; nothing was sent in clear"), std::string::npos) << err;
    EXPECT_TRUE(d.exists("a.out"));
    EXPECT_TRUE(servers->received().empty());
}
