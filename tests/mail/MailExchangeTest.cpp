// Retrieval and sending against real servers: Dovecot (POP3) and aiosmtpd
// (SMTP) on 127.0.0.1, started by tests/servers/mail_servers.sh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "MailServers.h"
#include "MailTestSupport.h"
#include "cli/Cli.h"
#include "mail/ConsumedIds.h"
#include "mail/LetterLog.h"
#include "mail/MailExchange.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "store/Directory.h"
#include "store/SiteLock.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

struct HookLog : StatusLog {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> hook;
    void addLine(const std::string& line) override {
        lines.push_back(line);
        if (hook) hook(line);
    }
};

struct Account {
    std::string pop3Host, pop3User, pop3Password = "secret";
    std::string smtpHost, smtpUser, smtpPassword;
};

void Configure(const TempDir& d, const Account& a) {
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailAddress = "auctions@example.com";
    c.EmailUserName = "Auction Desk";
    c.EmailPop3HostName = a.pop3Host;
    c.EmailPop3UserName = a.pop3User;
    c.EmailPop3Password = a.pop3Password;
    c.EmailSMTPHostName = a.smtpHost;
    c.EmailSMTPUserName = a.smtpUser;
    c.EmailSMTPPassword = a.smtpPassword;
    c.AutoValidate = "Y";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
}

std::string Registration(const std::string& alias) {
    return "From: visitor@example.com\r\nTo: auctions@example.com\r\nSubject: Form posted from Mozilla\r\n\r\n"
           "GAVLIN=REGISTER&ALIAS=" +
           alias + "&REALNAME=Real+" + alias + "&EMAIL=" + alias + "@example.com\r\n";
}

const char* const kPersonal =
    "From: friend@example.com\r\nTo: auctions@example.com\r\nSubject: lunch?\r\n\r\nSee you at noon.\r\n";

std::vector<std::string> Aliases(const TempDir& d) {
    std::vector<std::string> out;
    const auto file = RecordPath<UserRecord>(d.path());
    if (!std::filesystem::exists(file)) return out;
    for (RecordNo n = 1; n <= RecordCount<UserRecord>(file); ++n)
        out.push_back(Trim(ReadRecord<UserRecord>(file, n).Alias));
    return out;
}

std::vector<std::string> Files(const TempDir& d, const char* suffix) {
    return ListFilesEndingWith(d.path(), suffix);
}

class MailTest : public ::testing::Test {
protected:
    void SetUp() override { servers = &MailServers::ForTest(); }
    void TearDown() override { SetClockForTests({}); }

    // A fresh mailbox reached by host (the plain POP3 server unless given).
    Account NewAccount(std::string pop3Host = {}) {
        Account a;
        a.pop3User = servers->freshMailbox();
        a.pop3Host = pop3Host.empty() ? servers->host("pop3") : pop3Host;
        a.smtpHost = servers->host("smtp");
        return a;
    }

    MailServers* servers = nullptr;
    TempDir d;
};

}  // namespace

TEST_F(MailTest, ThreeFormMessagesAreFetchedExaminedAndLeaveTheMailbox) {
    const Account a = NewAccount();
    Configure(d, a);
    for (const char* alias : {"ann", "bob", "cid"}) servers->deliver(a.pop3User, Registration(alias));
    d.write("7.MSG", "left over, never examined: GAVLIN=REGISTER&ALIAS=stale\r\n");
    d.write("pass.2", "old\r\n");

    HookLog log;
    std::vector<std::string> filesWhileExamining;
    log.hook = [&](const std::string& line) {
        if (line == "Examining Incoming Messages") filesWhileExamining = Files(d, ".msg");
    };
    RetrieveMail(d.path(), log);

    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Connecting to POP3 Host : " + a.pop3Host, "There Are  3 New Messages",
                                        "Retrieving Message #  1", "Retrieving Message #  2", "Retrieving Message #  3",
                                        "Disconnected from Email Server", "Examining Incoming Messages",
                                        "Examining Message : 1.msg", "Message 1.msg is an Incoming Gavlin Message!",
                                        "Examining Message : 2.msg", "Message 2.msg is an Incoming Gavlin Message!",
                                        "Examining Message : 3.msg", "Message 3.msg is an Incoming Gavlin Message!",
                                        "Adding Real ann To user Database", "Adding Real bob To user Database",
                                        "Adding Real cid To user Database", "Done Checking Incoming Messages"}));
    EXPECT_EQ(filesWhileExamining, (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "bob", "cid"}));
    EXPECT_TRUE(servers->mailbox(a.pop3User).empty());
    EXPECT_TRUE(Files(d, ".msg").empty());
    EXPECT_TRUE(Files(d, ".uid").empty());
    EXPECT_FALSE(d.exists("pass.2"));
    EXPECT_FALSE(d.exists("consumed.ids"));

    // Nothing is left to register twice.
    HookLog again;
    RetrieveMail(d.path(), again);
    EXPECT_EQ(again.lines[1], "There Are  0 New Messages");
    EXPECT_EQ(Aliases(d).size(), 3u);
}

TEST_F(MailTest, PersonalMailAndMailArrivingDuringConnectStayInTheMailbox) {
    const Account a = NewAccount();
    Configure(d, a);
    servers->deliver(a.pop3User, Registration("ann"));
    servers->deliver(a.pop3User, kPersonal);
    HookLog log;
    log.hook = [&](const std::string& line) {
        if (line == "Retrieving Message #  1") servers->deliver(a.pop3User, Registration("late"));
    };
    RetrieveMail(d.path(), log);
    EXPECT_EQ(log.lines[1], "There Are  2 New Messages");
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann"}));
    std::string left;
    for (const std::string& m : servers->mailbox(a.pop3User)) left += m;
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 2u);
    EXPECT_NE(left.find("See you at noon."), std::string::npos);
    EXPECT_NE(left.find("ALIAS=late"), std::string::npos);

    // The next Connect takes only the late registration: the personal mail,
    // already passed over, stays in the mailbox and is not fetched again.
    HookLog next;
    RetrieveMail(d.path(), next);
    EXPECT_EQ(next.lines[1], "There Are  1 New Messages");
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "late"}));
    ASSERT_EQ(servers->mailbox(a.pop3User).size(), 1u);
    HookLog third;
    RetrieveMail(d.path(), third);
    EXPECT_EQ(third.lines[1], "There Are  0 New Messages");
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 1u);

    // Once the operator has deleted it elsewhere, its id is forgotten.
    ASSERT_TRUE(d.exists("passed.ids"));
    for (const auto& sub : {"new", "cur"})
        for (const auto& e :
             std::filesystem::directory_iterator(servers->dir() / "home" / a.pop3User / "Maildir" / sub))
            std::filesystem::remove(e.path());
    HookLog fourth;
    RetrieveMail(d.path(), fourth);
    EXPECT_FALSE(d.exists("passed.ids"));
}

TEST_F(MailTest, EmptyMailbox) {
    const Account a = NewAccount();
    Configure(d, a);
    HookLog log;
    RetrieveMail(d.path(), log);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Connecting to POP3 Host : " + a.pop3Host,
                                                   "There Are  0 New Messages", "Disconnected from Email Server",
                                                   "No New Messages to Process", "Done Checking Incoming Messages"}));
}

// A batch committed its records and ids, then the program died before the
// mailbox was told: the next Connect deletes those messages unread.
TEST_F(MailTest, MessagesConsumedByAnEarlierBatchAreDeletedAndNeverExaminedAgain) {
    const Account a = NewAccount();
    Configure(d, a);
    servers->deliver(a.pop3User, Registration("ann"));
    servers->deliver(a.pop3User, Registration("bob"));
    std::string annId;
    {
        Pop3Session s(ParsePop3Host(a.pop3Host), a.pop3User, "secret");
        annId = s.List().at(0).uid;
    }
    d.write("consumed.ids", annId + "\ngone-long-ago\n");
    HookLog log;
    RetrieveMail(d.path(), log);
    EXPECT_EQ(log.lines[1], "There Are  1 New Messages");
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"bob"}));
    EXPECT_TRUE(servers->mailbox(a.pop3User).empty());
    EXPECT_FALSE(d.exists("consumed.ids"));
}

// Refused log-on, nothing listening, a connection dropped in the middle of a
// message, a server without STARTTLS for a pop3:// host, an untrusted
// certificate: an error before any status line or after the message count,
// never a message file, and nothing taken from the mailbox. The error names
// the server and says the cause in words.
TEST_F(MailTest, FailuresLeaveNoMessageFileAndTheMailboxUntouched) {
    struct Case {
        const char* name;
        std::function<void(Account&)> setup;
        bool connectedLine;
        const char* says;
    };
    const Case cases[] = {
        {"wrong password", [](Account& a) { a.pop3Password = "wrong"; }, false, "log-on refused: -ERR "},
        {"nothing listening", [](Account& a) { a.pop3Host = "127.0.0.1:" + std::to_string(ClosedPort()); }, false,
         "server not reachable"},
        {"dropped mid-message", [&](Account& a) { a.pop3Host = servers->host("fakepop3"); }, true,
         "the server closed the connection while sending message 1"},
        {"no STARTTLS offered", [&](Account& a) { a.pop3Host = "pop3://" + servers->host("fakepop3"); }, false,
         "the server offers no STARTTLS"},
        {"certificate not trusted",
         [&](Account& a) {
             a.pop3Host = "pop3s://" + servers->host("pop3s");
             unsetenv("GAVLIN_CA_FILE");
         },
         false, "certificate not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Account a = NewAccount();
        c.setup(a);
        Configure(dir, a);
        servers->deliver(a.pop3User, Registration("ann"));
        const std::string before = servers->fakeLog();
        HookLog log;
        try {
            RetrieveMail(dir.path(), log);
            ADD_FAILURE() << "no error";
        } catch (const MailError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find("POP3 server "), std::string::npos) << what;
        }
        setenv("GAVLIN_CA_FILE", servers->caFile().c_str(), 1);
        if (c.connectedLine) {
            ASSERT_GE(log.lines.size(), 4u);
            EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 3),
                      (std::vector<std::string>{"Connecting to POP3 Host : " + a.pop3Host, "There Are  1 New Messages",
                                                "Retrieving Message #  1"}));
            EXPECT_EQ(
                log.lines[3].rfind("Message 1 of the mailbox (id fake-1, 200000 bytes) could not be retrieved: ", 0),
                0u)
                << log.lines[3];
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".msg").empty());
        EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".part").empty());
        EXPECT_EQ(servers->mailbox(a.pop3User).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(RecordPath<UserRecord>(dir.path())));
        if (std::string(c.name) == "no STARTTLS offered") {
            // The password never went over the clear connection.
            EXPECT_EQ(servers->fakeLog().substr(before.size()).find("PASS"), std::string::npos);
        }
    }
}

TEST_F(MailTest, AStalledTransferEndsWithAnErrorAfterTheTimeOut) {
    TempDir dir;
    Account a;
    a.pop3Host = servers->host("fakepop3");
    a.pop3User = "stall";
    Configure(dir, a);
    setenv("GAVLIN_MAIL_TIMEOUT", "2", 1);
    HookLog log;
    const auto start = std::chrono::steady_clock::now();
    try {
        RetrieveMail(dir.path(), log);
        ADD_FAILURE() << "no error";
    } catch (const MailError& e) {
        EXPECT_EQ(e.curlCode, 28) << e.what();  // time-out
        EXPECT_NE(std::string(e.what()).find("no answer for 2 seconds while sending message 1"), std::string::npos)
            << e.what();
    }
    // The time-out is the whole wait: no second period for the closing QUIT.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Retrieving Message #  1"), log.lines.end());
    EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".msg").empty());
    EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".part").empty());
}

// A message the server will not hand over (RETR answered -ERR, or the
// connection dropped in its middle) does not keep the others back: they are
// examined and committed, the failing one stays on the server, is tried at
// the next Connects and after three is listed as stuck and left alone.
TEST_F(MailTest, AMessageThatCannotBeRetrievedDoesNotHoldBackTheOthers) {
    struct Case {
        const char* failing;
        const char* says;
    };
    const Case cases[] = {
        {"noretr-x", " was refused: -ERR [SYS/TEMP] message unavailable"},
        {"cutretr-x", "the server closed the connection while sending message "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempDir dir;
        Account a;
        a.pop3Host = servers->host("fakepop3");
        a.pop3User = std::string("box.") + c.failing;
        Configure(dir, a);
        const auto box = servers->fakeBox(c.failing);
        WriteWholeFile(box / "0-ann", Registration("ann"));
        WriteWholeFile(box / c.failing, Registration("x"));
        WriteWholeFile(box / "z-bob", Registration("bob"));
        const std::string size = std::to_string(Registration("x").size());
        for (int connect = 1; connect <= 4; ++connect) {
            SCOPED_TRACE(connect);
            if (connect == 4) WriteWholeFile(box / "z-cid", Registration("cid"));
            HookLog log;
            std::string error;
            try {
                RetrieveMail(dir.path(), log);
            } catch (const MailError& e) {
                error = e.what();
            }
            auto has = [&](const std::string& start) {
                return std::any_of(log.lines.begin(), log.lines.end(),
                                   [&](const std::string& l) { return l.rfind(start, 0) == 0; });
            };
            if (connect < 4) {
                EXPECT_NE(error.find(c.says), std::string::npos) << error;
                const std::string line = "Message " + std::string(connect == 1 ? "2" : "1") + " of the mailbox (id " +
                                         c.failing + ", " + size + " bytes) could not be retrieved: ";
                EXPECT_TRUE(has(line)) << line;
                EXPECT_EQ(log.lines.back(), "Done Checking Incoming Messages");
            } else {
                EXPECT_EQ(error, "");
                EXPECT_TRUE(has("Message 1 of the mailbox (id " + std::string(c.failing) + ", " + size +
                                " bytes) is stuck: it could not be retrieved in 3 Connects"));
                EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "There Are  1 New Messages"), log.lines.end());
            }
            EXPECT_EQ(has("Message 1 of the mailbox (id " + std::string(c.failing) + ", " + size + " bytes) is stuck"),
                      connect == 4);
        }
        EXPECT_EQ(Aliases(dir), (std::vector<std::string>{"ann", "bob", "cid"}));
        EXPECT_EQ(ListFilesEndingWith(box, ""), (std::vector<std::string>{c.failing}));
        EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".msg").empty());
    }
}

// The retrieve command's summary in gavlin.log counts each message once: the
// failing one as not retrievable (also the third time, which makes it stuck),
// then as stuck once it is no longer tried.
TEST_F(MailTest, TheRetrieveSummaryCountsAStuckMessageOnce) {
    TempDir dir;
    Account a;
    a.pop3Host = servers->host("fakepop3");
    a.pop3User = "box.noretr-y";
    Configure(dir, a);
    const auto box = servers->fakeBox("noretr-y");
    WriteWholeFile(box / "0-ann", Registration("ann"));
    WriteWholeFile(box / "noretr-y", Registration("y"));
    const struct {
        int exit;
        const char* summary;
    } connects[] = {
        {1,
         "retrieve: 2 messages, 1 forms (1 stored), 1 other mails kept, 1 not retrievable; failed (exit status 1)\n"},
        {1,
         "retrieve: 1 messages, 0 forms (0 stored), 1 other mails kept, 1 not retrievable; failed (exit status 1)\n"},
        {1,
         "retrieve: 1 messages, 0 forms (0 stored), 1 other mails kept, 1 not retrievable; failed (exit status 1)\n"},
        {0, "retrieve: 0 messages, 0 forms (0 stored), 0 other mails kept, 1 stuck\n"},
    };
    for (std::size_t i = 0; i < std::size(connects); ++i) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("retrieve", dir.path(), out, err), connects[i].exit) << "Connect " << i + 1 << err.str();
        const std::string log = dir.read("gavlin.log");
        const std::string last = log.substr(log.rfind(" retrieve = ") + 12);
        EXPECT_EQ(last, connects[i].summary) << "Connect " << i + 1 << "\n" << out.str();
    }
}

// A deletion the server refuses every time: the batch's ids keep that message
// from being examined again, new mail goes on being processed, and every
// Connect tries the deletion again.
TEST_F(MailTest, ARefusedDeletionDoesNotBlockNewMail) {
    Account a;
    a.pop3Host = servers->host("fakepop3");
    a.pop3User = "box.nodele";
    Configure(d, a);
    const auto box = servers->fakeBox("nodele");
    WriteWholeFile(box / "nodele-ann", Registration("ann"), 0400);  // the server refuses to delete it
    WriteWholeFile(box / "z-bob", Registration("bob"));
    HookLog first;
    RetrieveMail(d.path(), first);
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "bob"}));
    const std::string refused = "Message 1 of the mailbox (id nodele-ann) could not be deleted: ";
    const auto hasRefused = [&](const HookLog& log) {
        return std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
            return l.rfind(refused, 0) == 0 && l.find("-ERR [IN-USE] message is locked") != std::string::npos;
        });
    };
    EXPECT_TRUE(hasRefused(first)) << ::testing::PrintToString(first.lines);
    EXPECT_EQ(ListFilesEndingWith(box, ""), (std::vector<std::string>{"nodele-ann"}));

    WriteWholeFile(box / "z-cid", Registration("cid"));
    HookLog second;
    RetrieveMail(d.path(), second);
    EXPECT_TRUE(hasRefused(second));
    EXPECT_NE(std::find(second.lines.begin(), second.lines.end(), "There Are  1 New Messages"), second.lines.end());
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "bob", "cid"}));
    EXPECT_EQ(ReadConsumedIds(d.path()), (std::vector<std::string>{"nodele-ann"}));

    // Once the server lets it go, the id is forgotten.
    std::filesystem::permissions(box / "nodele-ann", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    HookLog third;
    RetrieveMail(d.path(), third);
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "bob", "cid"}));
    EXPECT_FALSE(d.exists("consumed.ids"));
}

TEST_F(MailTest, TlsFromTheFirstByteAndByStartTls) {
    for (const std::string& host : {"pop3s://" + servers->host("pop3s"), "POP3://" + servers->host("pop3")}) {
        SCOPED_TRACE(host);
        TempDir dir;
        const Account a = NewAccount(host);
        Configure(dir, a);
        servers->deliver(a.pop3User, Registration("tls"));
        HookLog log;
        RetrieveMail(dir.path(), log);
        EXPECT_EQ(log.lines.at(0), "Connecting to POP3 Host : " + host);
        EXPECT_EQ(Aliases(dir), (std::vector<std::string>{"tls"}));
        EXPECT_TRUE(servers->mailbox(a.pop3User).empty());
    }
}

TEST_F(MailTest, AFiftyMegabyteMessageIsSavedWhole) {
    const Account a = NewAccount();
    Configure(d, a);
    std::string big = "From: a@example.com\r\nSubject: big\r\n\r\n";
    const std::string line(998, 'x');
    while (big.size() < 50u << 20) big += line + "\r\n";
    servers->deliver(a.pop3User, big);
    HookLog log;
    std::uintmax_t size = 0;
    log.hook = [&](const std::string& line) {
        if (line == "Examining Incoming Messages") size = std::filesystem::file_size(d / "1.msg");
    };
    // Above the default size limit: the download streams whatever the limit is set to.
    RetrievalLimits limits;
    limits.maxMessageBytes = 64u << 20;
    RetrieveMail(d.path(), log, nullptr, limits);
    EXPECT_GE(size, big.size());
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 1u);  // not a form: it stays
}

namespace {

const LocalTime kSent{2026, 12, 12, 9, 5, 7, 6};

std::string Notice(const std::string& to, const std::string& subject, const std::string& body) {
    return to + "\r\n" + subject + "\r\n" + body;
}

// The zone of the tests: an hour east of UTC in winter, two in summer.
struct CentralEuropeanTime {
    CentralEuropeanTime() {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~CentralEuropeanTime() {
        unsetenv("TZ");
        tzset();
    }
};

std::string HeaderLine(const std::string& data, const std::string& name) {
    const auto at = data.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + 2;
    return data.substr(start, data.find("\r\n", start) - start);
}

std::string Expected(const std::string& to, const std::string& subject, const std::string& body,
                     const std::string& messageId) {
    return "Date: Sat, 12 Dec 2026 09:05:07 +0100\r\n"
           "From: \"Auction Desk\" <auctions@example.com>\r\n"
           "To: " +
           to +
           "\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Message-ID: " +
           messageId +
           "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=ISO-8859-1\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "X-Mailer: Orvantix Gavlin Mail Program\r\n"
           "X-Advertisement: Visit https://www.example.com/ for more Information on Gavlin!\r\n"
           "\r\n" +
           body + "\r\n\r\n\r\n\r\n";  // body lines each end in CR LF
}

}  // namespace

TEST_F(MailTest, TwoNoticesArriveAsTwoCompleteMessages) {
    CentralEuropeanTime zone;
    Account a = NewAccount();
    Configure(d, a);
    SetClockForTests([] { return kSent; });
    d.write("aaaaaaaa.out", Notice("  seller@example.com ", " Your auction ended ", "Line one\r\n.\r\nLast line\r\n"));
    d.write("bbbbbbbb.OUT", Notice("bidder@example.com", "You won", ""));
    d.write("cccccccc.out", "only one line\r\n");
    d.write("dddddddd.out", "\r\nno recipient\r\nbody\r\n");
    HookLog log;
    SendOutgoingMail(d.path(), log);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Opening : aaaaaaaa.out", "Opening : bbbbbbbb.OUT", "Opening : cccccccc.out",
                             "Opening : dddddddd.out", "Killing : dddddddd.out", "Examining Message : aaaaaaaa.out",
                             "Sending Auction Results to :   seller@example.com ", "Disconnecting...",
                             "Examining Message : bbbbbbbb.OUT", "Sending Auction Results to : bidder@example.com",
                             "Disconnecting...", "Finished sending Outgoing Messages"}));
    EXPECT_TRUE(Files(d, ".out").empty());
    const auto got = servers->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].from, "auctions@example.com");
    EXPECT_EQ(got[0].to, (std::vector<std::string>{"seller@example.com"}));
    // One id per notice, made from its file: the name, then a digest.
    const std::string id = HeaderLine(got[0].data, "Message-ID").substr(12);
    EXPECT_TRUE(std::regex_match(id, std::regex("<aaaaaaaa\\.[0-9a-f]{32}@example\\.com>"))) << id;
    EXPECT_EQ(got[0].data, Expected("seller@example.com", "Your auction ended", "Line one\r\n.\r\nLast line\r\n", id));
    EXPECT_EQ(got[1].to, (std::vector<std::string>{"bidder@example.com"}));
    // An empty body: the three closing entries only.
    EXPECT_EQ(got[1].data.substr(got[1].data.find("\r\n\r\n")), "\r\n\r\n\r\n\r\n\r\n\r\n");
}

// A refusal for good (5xx to the sender, the recipient or the data) sets that
// notice aside and the others go; a temporary failure (4xx, a lost
// connection) stops the run and every unsent notice waits. Either way the
// server's own words reach the operator.
TEST_F(MailTest, ANoticeRefusedForGoodIsSetAsideAndTheOthersGo) {
    struct Case {
        const char* name;
        std::string recipient;
        bool permanent;
        const char* says;
    };
    const Case cases[] = {
        {"recipient refused", "refused@example.com", true,
         "the recipient <refused@example.com> was refused: 550 5.1.1 No such user here"},
        {"data refused as spam", "spam@example.com", true,
         "the message was refused at the end of the data: 554 5.7.1 Message rejected as spam"},
        {"data deferred", "busy@example.com", false,
         "the message was refused at the end of the data: 451 4.3.0 Try again later"},
        {"connection lost", "drop@example.com", false, "the server closed the connection while taking the message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servers->clearReceived();
        TempDir dir;
        Configure(dir, NewAccount());
        dir.write("a1.out", Notice("one@example.com", "s", "b\r\n"));
        dir.write("a2.out", Notice(c.recipient, "s", "b\r\n"));
        dir.write("a3.out", Notice("three@example.com", "s", "b\r\n"));
        HookLog log;
        if (c.permanent) {
            const auto setAside = SendOutgoingMail(dir.path(), log);
            ASSERT_EQ(setAside.size(), 1u);
            const std::string& line = setAside[0];
            EXPECT_EQ(line.rfind("Set aside : a2.out for " + c.recipient + ", kept as a2.out.refused (SMTP server ", 0),
                      0u)
                << line;
            EXPECT_NE(line.find(c.says), std::string::npos) << line;
            EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), line), log.lines.end());
            EXPECT_EQ(log.lines.back(), "Finished sending Outgoing Messages");
            EXPECT_TRUE(Files(dir, ".out").empty());
            EXPECT_EQ(dir.read("a2.out.refused"), Notice(c.recipient, "s", "b\r\n"));
            const auto got = servers->received();
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].to, (std::vector<std::string>{"one@example.com"}));
            EXPECT_EQ(got[1].to, (std::vector<std::string>{"three@example.com"}));
        } else {
            try {
                SendOutgoingMail(dir.path(), log);
                ADD_FAILURE() << "no error";
            } catch (const MailError& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
                EXPECT_FALSE(e.permanent);
            }
            EXPECT_EQ(Files(dir, ".out"), (std::vector<std::string>{"a2.out", "a3.out"}));
            EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".refused").empty());
            ASSERT_EQ(servers->received().size(), 1u);
            EXPECT_EQ(servers->received()[0].to, (std::vector<std::string>{"one@example.com"}));
        }
    }
}

// A sender the server refuses is the site's fault, not a notice's: refused at
// MAIL FROM, or with the same words at the end of the data for two notices in
// a row (a provider that will not let the account send as the site's
// address). Sending stops, every notice stays queued, none is set aside, and
// the operator reads what to change.
TEST_F(MailTest, ASenderTheServerRefusesStopsSendingAndKeepsEveryNotice) {
    struct Case {
        const char* name;
        std::string sender;
        const char* says;
        const char* lastTried;  // the last notice the run began
    };
    const Case cases[] = {
        {"refused at MAIL FROM", "refused-sender@example.com",
         "the sender <refused-sender@example.com> was refused: 553 5.7.1 Sender address rejected. The site's address "
         "refused-sender@example.com (Email Address in the configuration) must be the address of the account that "
         "sends, or an alias that account may send as",
         "a1.out"},
        {"refused at the end of the data", "sendas@example.com",
         "the message was refused at the end of the data: 554 5.2.252 SendAsDenied; sender@gavlin-test-smtp not "
         "allowed to send as sendas@example.com",
         "a2.out"},
    };
    const Account account = NewAccount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servers->clearReceived();
        TempDir dir;
        Configure(dir, account);
        ConfigRecord config = ReadConfig(dir.path());
        config.EmailAddress = c.sender;
        WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, config);
        const std::string notices[] = {"a1.out", "a2.out", "a3.out"};
        for (const std::string& n : notices) dir.write(n, Notice(n.substr(0, 2) + "@example.com", "s", "b\r\n"));
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("send", dir.path(), out, err), 1);
        EXPECT_EQ(err.str().substr(0, err.str().find('\n')), kSendErrorText);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("No notice was set aside; the next send sends them all"), std::string::npos);
        EXPECT_EQ(out.str().find("Set aside"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find(std::string("Examining Message : ") + c.lastTried + "\n"), std::string::npos);
        EXPECT_EQ(out.str().find("Examining Message : a3.out"), std::string::npos) << out.str();
        EXPECT_EQ(Files(dir, ".out"), (std::vector<std::string>{"a1.out", "a2.out", "a3.out"}));
        EXPECT_TRUE(ListFilesEndingWith(dir.path(), ".refused").empty());
        EXPECT_TRUE(servers->received().empty());
        EXPECT_NE(dir.read("gavlin.log").find(" send = send: 0 sent, 0 set aside; failed (exit status 1)\n"),
                  std::string::npos);
    }

    // One refusal at the end of the data and then an accepted notice: that
    // notice alone was at fault and is set aside; so is a refused data at the
    // end of the queue, with no second notice to tell otherwise.
    servers->clearReceived();
    Configure(d, account);
    d.write("a1.out", Notice("spam1@example.com", "s", "b\r\n"));
    d.write("a2.out", Notice("two@example.com", "s", "b\r\n"));
    d.write("a3.out", Notice("spam3@example.com", "s", "b\r\n"));
    HookLog log;
    EXPECT_EQ(SendOutgoingMail(d.path(), log).size(), 2u);
    EXPECT_TRUE(Files(d, ".out").empty());
    EXPECT_EQ(ListFilesEndingWith(d.path(), ".refused"),
              (std::vector<std::string>{"a1.out.refused", "a3.out.refused"}));
    ASSERT_EQ(servers->received().size(), 1u);
}

// The set-aside notice is not taken again; one of the same name later gets a
// name of its own; renamed back to .out it is sent again.
TEST_F(MailTest, SetAsideNoticesStayAsideUntilRenamedBack) {
    Configure(d, NewAccount());
    d.write("n.out", Notice("refused@example.com", "s", "first\r\n"));
    HookLog log;
    EXPECT_EQ(SendOutgoingMail(d.path(), log).size(), 1u);
    d.write("n.out", Notice("refused@example.com", "s", "second\r\n"));
    HookLog again;
    EXPECT_EQ(SendOutgoingMail(d.path(), again).size(), 1u);
    EXPECT_EQ(d.read("n.out.refused"), Notice("refused@example.com", "s", "first\r\n"));
    EXPECT_EQ(d.read("n.out.refused-2"), Notice("refused@example.com", "s", "second\r\n"));
    HookLog nothing;
    EXPECT_TRUE(SendOutgoingMail(d.path(), nothing).empty());
    EXPECT_TRUE(nothing.lines.empty());
    EXPECT_TRUE(servers->received().empty());

    // The operator corrects the address and puts the notice back.
    d.write("n.out", Notice("fixed@example.com", "s", "first\r\n"));
    std::filesystem::remove(d / "n.out.refused");
    HookLog requeued;
    EXPECT_TRUE(SendOutgoingMail(d.path(), requeued).empty());
    ASSERT_EQ(servers->received().size(), 1u);
    EXPECT_EQ(servers->received()[0].to, (std::vector<std::string>{"fixed@example.com"}));
}

// A stall at the end of the data ends after one time-out: the closing QUIT
// does not wait a second period, and the notice waits for the next run.
TEST_F(MailTest, AStalledServerCostsOneTimeOutAndKeepsTheNotice) {
    Configure(d, NewAccount());
    d.write("s.out", Notice("stall@example.com", "s", "b\r\n"));
    setenv("GAVLIN_MAIL_TIMEOUT", "2", 1);
    HookLog log;
    const auto start = std::chrono::steady_clock::now();
    try {
        SendOutgoingMail(d.path(), log);
        ADD_FAILURE() << "no error";
    } catch (const MailError& e) {
        EXPECT_NE(std::string(e.what()).find("no answer for 2 seconds while taking the message"), std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
    EXPECT_TRUE(d.exists("s.out"));
}

// SIGTERM during `send`: the notice on its way is finished, the run stops
// before the next one, and the unsent notices stay for the next send.
TEST_F(MailTest, ASignalStopsSendBetweenTwoNotices) {
    Configure(d, NewAccount());
    d.write("a1.out", Notice("one@example.com", "s", "b\r\n"));
    d.write("a2.out", Notice("two@example.com", "s", "b\r\n"));
    InstallInterruptHandlers();
    // Standard output that raises the signal while the first notice is being sent.
    struct SignallingBuffer : std::stringbuf {
        int sync() override {
            if (str().find("Sending Auction Results to : one@example.com") != std::string::npos && !raised) {
                raised = true;
                std::raise(SIGTERM);
            }
            return std::stringbuf::sync();
        }
        bool raised = false;
    } buffer;
    std::ostream out(&buffer);
    std::ostringstream err;
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 128 + SIGTERM) << err.str();
    EXPECT_TRUE(buffer.raised);
    EXPECT_NE(err.str().find("Stopped by signal 15 between two notices"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("nothing was changed"), std::string::npos) << err.str();
    EXPECT_EQ(PendingInterrupt(), 0);
    ASSERT_EQ(servers->received().size(), 1u);
    EXPECT_EQ(servers->received()[0].to, (std::vector<std::string>{"one@example.com"}));
    EXPECT_EQ(Files(d, ".out"), (std::vector<std::string>{"a2.out"}));
}

namespace {

struct Stopped {
    int exit = -1;  // the exit status, or -signal when a signal ended the process
    std::string err;
};

// gavlin retrieve in a child process, sent sig as soon as the download of the
// first message has begun (its part file is there).
Stopped RetrieveSignalled(const TempDir& d, int sig) {
    const std::filesystem::path errFile = d.path().string() + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::ostringstream out, err;
        const int rc = RunCommand("retrieve", d.path(), out, err);
        std::ofstream(errFile) << err.str();
        std::_Exit(rc);
    }
    for (int i = 0; i < 20000 && !std::filesystem::exists(d / "1.msg.part"); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Stopped r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

}  // namespace

// SIGINT, SIGTERM or SIGHUP during retrieve, also in the middle of a
// message's download, stops at the next safe point: no part or message file
// is left, the summary reaches gavlin.log, the exit status is 128 + the
// signal, and the mailbox keeps every message not stored.
TEST_F(MailTest, ASignalStopsRetrieveAtASafePoint) {
    // A download that hangs in the middle of the message, from the small POP3 server.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir site;
        Account a;
        a.pop3Host = servers->host("fakepop3");
        a.pop3User = "stall";
        Configure(site, a);
        const Stopped r = RetrieveSignalled(site, sig);
        EXPECT_EQ(r.exit, 128 + sig) << r.err;
        EXPECT_NE(r.err.find("Stopped by signal " + std::to_string(sig) + " at a safe point"), std::string::npos)
            << r.err;
        EXPECT_NE(site.read("gavlin.log")
                      .find(" retrieve = retrieve: 1 messages, 0 forms (0 stored), 1 other mails "
                            "kept; stopped by a signal\n"),
                  std::string::npos)
            << site.read("gavlin.log");
        for (const char* leftover : {".msg", ".part", ".uid"}) EXPECT_TRUE(Files(site, leftover).empty()) << leftover;
    }

    // A large message from Dovecot, stopped while it streams in, again and again.
    const Account a = NewAccount();
    Configure(d, a);
    std::string big = "From: friend@example.com\r\nTo: auctions@example.com\r\nSubject: photos\r\n\r\n";
    while (big.size() < 8'000'000) big += std::string(76, 'x') + "\r\n";
    servers->deliver(a.pop3User, big);
    servers->deliver(a.pop3User, Registration("ann"));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const Stopped r = RetrieveSignalled(d, SIGTERM);
        EXPECT_EQ(r.exit, 128 + SIGTERM) << r.err;
        EXPECT_EQ(servers->mailbox(a.pop3User).size(), 2u);
        EXPECT_TRUE(Aliases(d).empty());
        for (const char* leftover : {".msg", ".part", ".uid"}) EXPECT_TRUE(Files(d, leftover).empty()) << leftover;
    }
    const std::string log = d.read("gavlin.log");
    std::size_t stops = 0;
    for (auto at = log.find("; stopped by a signal\n"); at != std::string::npos; at = log.find("; stopped by", at + 1))
        ++stops;
    EXPECT_EQ(stops, 5u) << log;
    // Nothing was lost: the next retrieve takes the registration.
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann"}));
}

namespace {

// What a mail reader makes of a quoted-printable body.
std::string DecodeQuotedPrintable(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '=') {
            out += body[i];
        } else if (body.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

std::string BodyOf(const std::string& data) {
    return data.substr(data.find("\r\n\r\n") + 4);
}

}  // namespace

// A body of 8-bit text goes quoted-printable: every byte on the way is 7-bit,
// every line within 76 characters, and the recipient reads the notice's own
// bytes, with and without 8BITMIME at the server. A 7-bit body goes as it is.
TEST_F(MailTest, EightBitBodiesGoQuotedPrintableAndReadAsWritten) {
    struct Case {
        const char* name;
        std::string body;  // the notice's lines from the third on
        bool encoded;
    };
    const Case cases[] = {
        {"7-bit", "Line one\r\n.\r\nA = sign and a blank at the end \r\n", false},
        {"accents", "Ench\xe8re gagn\xe9\x65 : 12 \x80 = douze\r\n", true},
        {"long line", std::string(70, 'x') + "\xe9\xe9\xe9" + std::string(80, 'y') + "\r\n", true},
        {"blank at the end", "Caf\xe9 \r\n\t\r\n.\r\n", true},
    };
    Account a = NewAccount();
    for (const char* server : {"smtp", "smtp7bit"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(server) + ", " + c.name);
            servers->clearReceived();
            TempDir site;
            a.smtpHost = servers->host(server);
            Configure(site, a);
            site.write("n.out", Notice("winner@example.com", "Sold", c.body));
            HookLog log;
            EXPECT_TRUE(SendOutgoingMail(site.path(), log).empty());
            const auto got = servers->received();
            ASSERT_EQ(got.size(), 1u);
            const std::string& data = got[0].data;
            EXPECT_EQ(HeaderLine(data, "Content-Transfer-Encoding"),
                      std::string("Content-Transfer-Encoding: ") + (c.encoded ? "quoted-printable" : "8bit"));
            const std::string text = c.body + "\r\n\r\n\r\n\r\n";
            if (!c.encoded) {
                EXPECT_EQ(BodyOf(data), text);
                continue;
            }
            EXPECT_EQ(DecodeQuotedPrintable(BodyOf(data)), text);
            for (char ch : data) ASSERT_EQ(ch & 0x80, 0) << data;
            const std::string body = BodyOf(data);
            std::size_t start = 0;
            for (auto end = body.find("\r\n"); end != std::string::npos; end = body.find("\r\n", start = end + 2))
                EXPECT_LE(end - start, 76u) << body.substr(start, end - start);
        }
    }
}

// Header text outside ASCII goes as encoded words; the zone follows the
// season; a notice's id stays with its file and content.
TEST_F(MailTest, NoticeHeadersFollowTheMailStandard) {
    CentralEuropeanTime zone;
    SetClockForTests([] { return LocalTime{2026, 7, 1, 12, 0, 0, 3}; });
    const std::string notice = Notice("winner@example.com", "Ench\xe8re gagn\xe9\x65", "b\r\n");
    const OutgoingMessage m = ComposeNotice(notice, "Caf\xe9 Desk", "auctions@example.com", "abcdefgh.out");
    EXPECT_EQ(HeaderLine(m.data, "From"), "From: =?ISO-8859-1?Q?Caf=E9_Desk?= <auctions@example.com>");
    EXPECT_EQ(HeaderLine(m.data, "Subject"), "Subject: =?ISO-8859-1?Q?Ench=E8re_gagn=E9e?=");
    EXPECT_EQ(m.data.rfind("Date: Wed, 01 Jul 2026 12:00:00 +0200\r\n", 0), 0u) << m.data;
    const std::string id = HeaderLine(m.data, "Message-ID");
    EXPECT_EQ(
        HeaderLine(ComposeNotice(notice, "Caf\xe9 Desk", "auctions@example.com", "abcdefgh.out").data, "Message-ID"),
        id);
    EXPECT_NE(HeaderLine(ComposeNotice(notice + "x", "Caf\xe9 Desk", "auctions@example.com", "abcdefgh.out").data,
                         "Message-ID"),
              id);
    EXPECT_NE(HeaderLine(ComposeNotice(notice, "Caf\xe9 Desk", "other@example.com", "abcdefgh.out").data, "Message-ID"),
              id);
    // A long subject is folded into several encoded words, none too long.
    const OutgoingMessage longOne =
        ComposeNotice(Notice("w@example.com", std::string(60, '\xe9'), ""), "Desk", "a@example.com", "x.out");
    const auto start = longOne.data.find("\r\nSubject: ") + 2;
    const std::string subject = longOne.data.substr(start, longOne.data.find("\r\nMessage-ID: ") - start);
    std::size_t pos = 0, lines = 0;
    while (pos < subject.size()) {
        const std::size_t end = std::min(subject.find("\r\n", pos), subject.size());
        EXPECT_LE(end - pos, 78u);
        EXPECT_EQ(subject.substr(pos, lines == 0 ? 24 : 16),
                  lines == 0 ? "Subject: =?ISO-8859-1?Q?" : " =?ISO-8859-1?Q?");
        pos = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 4u);  // 60 characters of three each, 15 to a word
}

TEST_F(MailTest, SmtpOverTlsLogsOnOnlyInUrlForm) {
    struct Case {
        std::string host, user, password;
        bool sent;
        const char* server;
    };
    const Case cases[] = {
        {"smtps://" + servers->host("smtps"), "", "", true, "smtps"},
        {"smtp://" + servers->host("smtpstarttls"), "sender", "secret", true, "smtpstarttls"},
        {"smtp://" + servers->host("smtpstarttls"), "sender", "wrong", false, ""},
        // Plain host form: the user name is only shown, no log-on, no TLS.
        {servers->host("smtpstarttls"), "sender", "secret", false, ""},
        // STARTTLS required, the server has none: no clear-text fallback.
        {"smtp://" + servers->host("smtp"), "", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.password);
        servers->clearReceived();
        TempDir dir;
        Account a = NewAccount();
        a.smtpHost = c.host;
        a.smtpUser = c.user;
        a.smtpPassword = c.password;
        Configure(dir, a);
        dir.write("n.out", Notice("winner@example.com", "s", "b\r\n"));
        HookLog log;
        if (c.sent) {
            SendOutgoingMail(dir.path(), log);
            ASSERT_EQ(servers->received().size(), 1u);
            EXPECT_EQ(servers->received()[0].server, c.server);
            EXPECT_FALSE(dir.exists("n.out"));
        } else {
            EXPECT_THROW(SendOutgoingMail(dir.path(), log), MailError);
            EXPECT_TRUE(servers->received().empty());
            EXPECT_TRUE(dir.exists("n.out"));
        }
    }
}

TEST_F(MailTest, CommandLineRetrieveAndSend) {
    Account a = NewAccount();
    Configure(d, a);
    servers->deliver(a.pop3User, Registration("cli"));
    d.write("x.out", Notice("x@example.com", "s", "b\r\n"));
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "Connecting to POP3 Host : " + a.pop3Host);
    EXPECT_NE(out.str().find("\nDone Checking Incoming Messages\n"), std::string::npos);
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"cli"}));
    out.str("");
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    EXPECT_EQ(out.str(),
              "Opening : x.out\nExamining Message : x.out\nSending Auction Results to : x@example.com\n"
              "Disconnecting...\nFinished sending Outgoing Messages\n");
    EXPECT_EQ(err.str(), "");

    // After an error: the box text on standard error, exit 1.
    a.pop3Password = "wrong";
    a.smtpHost = "127.0.0.1:" + std::to_string(ClosedPort());
    Configure(d, a);
    d.write("y.out", Notice("y@example.com", "s", "b\r\n"));
    out.str("");
    EXPECT_EQ(RunCommand("retrieve", d.path(), out, err), 1);
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')), kDownloadErrorText);
    err.str("");
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 1);
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')), kSendErrorText);
    EXPECT_TRUE(d.exists("y.out"));

    // A notice refused for good: set aside, named once on standard error, and
    // the command succeeds, so that a daily round does not fail for it.
    a.smtpHost = servers->host("smtp");
    Configure(d, a);
    d.write("z.out", Notice("refused@example.com", "s", "b\r\n"));
    err.str("");
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    EXPECT_EQ(err.str().rfind("gavlin: warning: Set aside : z.out for refused@example.com, kept as z.out.refused", 0),
              0u)
        << err.str();
    EXPECT_NE(err.str().find("550 5.1.1 No such user here"), std::string::npos) << err.str();
    EXPECT_TRUE(d.exists("z.out.refused"));
    // The site's log has one summary line a command, with what each did.
    const std::string log = d.read("gavlin.log");
    for (const char* summary :
         {" retrieve = retrieve: 1 messages, 1 forms (1 stored), 0 other mails kept\n",
          " send = send: 1 sent, 0 set aside\n", " retrieve = retrieve: 0 messages, 0 forms",
          " send = send: 0 sent, 0 set aside; failed (exit status 1)\n", " send = send: 1 sent, 1 set aside\n"})
        EXPECT_NE(log.find(summary), std::string::npos) << summary << log;
    err.str("");
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 0);
    EXPECT_EQ(err.str(), "");

    // Another process holds the directory.
    SiteLock held = LockSite(d.path());
    err.str("");
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 75);
    EXPECT_NE(err.str().find(d.path().string()), std::string::npos);
}

// Mail from the net is bounded: a message over the size limit (by the server's
// LIST) and the messages beyond the count limit of one Connect are named in the
// status log and stay on the server; the next Connect takes the next batch.
TEST_F(MailTest, OversizedMessagesAndFloodsAreLeftOnTheServer) {
    const Account a = NewAccount();
    Configure(d, a);
    servers->deliver(a.pop3User, Registration("ann"));
    std::string big =
        "From: flood@example.com\r\nTo: auctions@example.com\r\nSubject: big\r\n\r\nGAVLIN=REGISTER&ALIAS=big\r\n";
    while (big.size() < 20000) big += std::string(70, 'x') + "\r\n";
    servers->deliver(a.pop3User, big);
    for (const char* alias : {"bob", "cid", "dan"}) servers->deliver(a.pop3User, Registration(alias));
    RetrievalLimits limits;
    limits.maxMessageBytes = 10000;
    limits.maxMessages = 2;

    HookLog first;
    // The downloaded mail is the visitors' data: its owner's alone.
    std::vector<std::filesystem::perms> modes;
    first.hook = [&](const std::string& line) {
        if (line != "Examining Incoming Messages") return;
        for (const char* f : {"1.msg", "1.uid", "2.msg", "2.uid"})
            modes.push_back(std::filesystem::status(d / f).permissions());
    };
    RetrieveMail(d.path(), first, nullptr, limits);
    const auto own = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    EXPECT_EQ(modes, std::vector<std::filesystem::perms>(4, own));
    ASSERT_GE(first.lines.size(), 4u);
    EXPECT_EQ(first.lines[0], "Connecting to POP3 Host : " + a.pop3Host);
    EXPECT_EQ(first.lines[1].rfind("Message 2 of the mailbox holds ", 0), 0u) << first.lines[1];
    EXPECT_NE(first.lines[1].find(" bytes, more than the limit of 10000; it is left on the server, not retrieved"),
              std::string::npos)
        << first.lines[1];
    EXPECT_EQ(first.lines[2],
              "There are 4 new messages, more than the limit of 2 for one Connect; the other 2 are left on the server "
              "for the next Connect");
    EXPECT_EQ(first.lines[3], "There Are  2 New Messages");
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 3u);

    HookLog second;
    RetrieveMail(d.path(), second, nullptr, limits);
    // Now the first of the mailbox, as ann's registration has gone.
    EXPECT_EQ(second.lines[1], "Message 1" + first.lines[1].substr(9));
    EXPECT_EQ(second.lines[2], "There Are  2 New Messages");
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"ann", "bob", "cid", "dan"}));

    HookLog third;
    RetrieveMail(d.path(), third, nullptr, limits);
    EXPECT_EQ(third.lines[2], "There Are  0 New Messages");
    const auto left = servers->mailbox(a.pop3User);
    ASSERT_EQ(left.size(), 1u);  // the big one, never downloaded
    EXPECT_NE(left[0].find("Subject: big"), std::string::npos);
    EXPECT_TRUE(Files(d, ".msg").empty());
}

namespace {

// The header names of a received message, in order; fails on a header line
// that holds a control character.
std::vector<std::string> HeaderNames(const std::string& data) {
    std::vector<std::string> names;
    const std::string header = data.substr(0, data.find("\r\n\r\n"));
    std::size_t pos = 0;
    while (pos <= header.size()) {
        std::size_t end = header.find("\r\n", pos);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(pos, end - pos);
        for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127) << line;
        names.push_back(line.substr(0, line.find(':')));
        pos = end + 2;
    }
    return names;
}

const std::vector<std::string> kHeaderNames = {
    "Date",       "From",           "To",           "Subject",
    "Message-ID", "MIME-Version",   "Content-Type", "Content-Transfer-Encoding",
    "X-Mailer",   "X-Advertisement"};

}  // namespace

// A visitor's address or item name is written into a notice; line breaks and
// other control characters in it never add a header line or a recipient.
TEST_F(MailTest, ControlCharactersInANoticeCannotAddHeaderLines) {
    Account a = NewAccount();
    Configure(d, a);
    // Straight into a notice file: controls in the subject and the recipient.
    const char raw[] =
        "buyer@example.com\x0b\r\nWon\x0b"
        "Bcc: evil@example.com\x0cX-Evil: 1\x1f\x00 end\x7f\r\nbody\r\n";
    d.write("a1.out", std::string(raw, sizeof raw - 1));
    // Through the maintenance run: a bidder's address and an item name with CR LF.
    AuctionRecord ended;
    ended.FileName = "";
    ended.ItemName = "Lamp\r\nBcc: evil@example.com";
    ended.EndMonth = "01";
    ended.EndDay = "01";
    ended.EndYear = "1999";
    ended.EndHour = "00";
    ended.SellerEmail = "seller@example.com\rX-Evil: 2";
    ended.HighBidder = "bidder@example.com\r\nBcc: evil@example.com";
    ended.HighPrice = "7";
    AppendRecord(RecordPath<AuctionRecord>(d.path()), ended);
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("maintenance", d.path(), out, err, {}), 0) << err.str();

    HookLog log;
    SendOutgoingMail(d.path(), log);
    const auto got = servers->received();
    ASSERT_EQ(got.size(), 3u);
    std::vector<std::string> recipients;
    for (const auto& m : got) {
        SCOPED_TRACE(m.data.substr(0, 400));
        EXPECT_EQ(HeaderNames(m.data), kHeaderNames);
        ASSERT_EQ(m.to.size(), 1u);
        recipients.push_back(m.to[0]);
    }
    std::sort(recipients.begin(), recipients.end());
    EXPECT_EQ(recipients, (std::vector<std::string>{"bidder@example.com", "buyer@example.com", "seller@example.com"}));
    const auto& first = got[0].to[0] == "buyer@example.com"   ? got[0]
                        : got[1].to[0] == "buyer@example.com" ? got[1]
                                                              : got[2];
    EXPECT_NE(first.data.find("\r\nTo: buyer@example.com\r\nSubject: Won Bcc: evil@example.com X-Evil: 1   end \r\n"),
              std::string::npos)
        << first.data;
    EXPECT_TRUE(Files(d, ".out").empty());
}

// Only the site's own notices leave the machine: a symbolic link named like a
// notice (to config.dat, which holds every password, or to a notice elsewhere)
// is neither sent nor deleted.
TEST_F(MailTest, SymbolicLinksNamedLikeNoticesAreNeverSent) {
    Account a = NewAccount();
    Configure(d, a);
    TempDir elsewhere;
    elsewhere.write("far.out", Notice("far@example.com", "s", "b\r\n"));
    std::filesystem::create_symlink(d / "config.dat", d / "config.out");
    std::filesystem::create_symlink(elsewhere / "far.out", d / "far.out");
    d.write("real.out", Notice("real@example.com", "s", "b\r\n"));
    HookLog log;
    SendOutgoingMail(d.path(), log);
    const auto got = servers->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].to, (std::vector<std::string>{"real@example.com"}));
    EXPECT_TRUE(std::filesystem::is_symlink(d / "config.out"));
    EXPECT_TRUE(std::filesystem::is_symlink(d / "far.out"));
    EXPECT_TRUE(elsewhere.exists("far.out"));
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("config.out"), std::string::npos) << line;
}

namespace {

std::string FormMail(const std::string& from, const std::string& body) {
    return "From: " + from + "\r\nTo: auctions@example.com\r\nSubject: Form posted from Mozilla\r\n\r\n" + body +
           "\r\n";
}

// A site with members Amy and Bob and a lamp on which Amy holds the top bid
// of 15 (minimum 10) and a vase with a minimum of 50; in the mailbox: a
// registration, a good bid by Bob (which outbids Amy), a bid with a wrong
// password, one not above the top bid, one below the minimum, an item offered
// with Amy's address and a wrong password, and a personal mail.
void ReceiptsRound(const TempDir& d, MailServers& servers, const std::string& mailbox) {
    AddUser(d.path(), "amy@example.org", "pw", "Amy");
    AddUser(d.path(), "bob@example.org", "pw", "Bob");
    AuctionRecord lamp;
    lamp.FileName = "lampxxxx.htm";
    lamp.ItemName = "Lamp";
    lamp.MinBid = "10";
    lamp.HighPrice = "15";
    lamp.HighBidder = "amy@example.org";
    lamp.EndMonth = "04", lamp.EndDay = "02", lamp.EndYear = "2026", lamp.EndHour = "18";
    lamp.Validated = "Y";
    AppendRecord(RecordPath<AuctionRecord>(d.path()), lamp);
    AuctionRecord vase = lamp;
    vase.FileName = "vasexxxx.htm";
    vase.ItemName = "Vase";
    vase.MinBid = "50";
    vase.HighPrice = vase.HighBidder = "";
    AppendRecord(RecordPath<AuctionRecord>(d.path()), vase);
    servers.deliver(mailbox, FormMail("cid@example.org",
                                      "GAVLIN=REGISTER&ALIAS=Cid&REALNAME=Cid+Cole&EMAIL=cid%40"
                                      "example.org&PASSWORD=pw"));
    servers.deliver(mailbox, FormMail("bob@example.org",
                                      "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=bob%40"
                                      "example.org&PASSWORD=pw&ITEMBID=20"));
    servers.deliver(mailbox, FormMail("eve@example.org",
                                      "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=bob%40"
                                      "example.org&PASSWORD=guess&ITEMBID=99"));
    servers.deliver(mailbox, FormMail("amy@example.org",
                                      "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=amy%40"
                                      "example.org&PASSWORD=pw&ITEMBID=5"));
    servers.deliver(mailbox, FormMail("bob@example.org",
                                      "GAVLIN=NEWBID&IDENTIFICATION=vasexxxx.htm&EMAIL=bob%40"
                                      "example.org&PASSWORD=pw&ITEMBID=40"));
    servers.deliver(mailbox, FormMail("eve@example.org",
                                      "GAVLIN=NEWAUCTION&ITEMNAME=Fake+watch&EMAIL=amy%40"
                                      "example.org&PASSWORD=guess&MINBID=1"));
    servers.deliver(mailbox, kPersonal);
}

}  // namespace

// What a visitor hears back after a round: one receipt per form message with
// the outcome in words, one outbid notice, each an automatic reply.
TEST_F(MailTest, ARoundAnswersEveryVisitorOnceAndTellsTheOutbidBidder) {
    const Account a = NewAccount();
    Configure(d, a);
    d.write("gavlin.ini",
            "[notices]\nreceipts = on\noutbid = on\n[site]\npublic-address = https://club.example.org/\n");
    ReceiptsRound(d, *servers, a.pop3User);
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    ASSERT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    EXPECT_TRUE(Files(d, ".out").empty());
    EXPECT_NE(d.read("gavlin.log").find(" stored), 1 other mails kept, 6 receipts, 1 outbid notices\n"),
              std::string::npos)
        << d.read("gavlin.log");
    // The personal mail stays in the mailbox and gets no answer.
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 1u);

    struct Want {
        std::string to, subject, line;
    };
    const std::vector<Want> wants = {
        {"cid@example.org", "Welcome to the auctions, Cid", "https://club.example.org/inform.htm"},
        {"bob@example.org", "Your bid on Lamp is the top bid", "Page: https://club.example.org/lampxxxx.htm"},
        {"amy@example.org", "You have been outbid on Lamp", "New top bid: 20"},
        {"bob@example.org", "Your bid on Lamp was not accepted",
         "The e-mail address and password given are not those of a registered"},
        {"amy@example.org", "Your bid on Lamp was not accepted",
         "A bid must be more than the current top bid, which is 20."},
        {"bob@example.org", "Your bid on Vase was not accepted",
         "A bid must be at least the minimum bid, which is 50."},
        {"amy@example.org", "Your item Fake watch is listed without your name",
         "been stored as from a seller who is not registered."},
    };
    const auto got = servers->received();
    ASSERT_EQ(got.size(), wants.size());
    for (const Want& w : wants) {
        int found = 0;
        for (const auto& m : got) {
            if (m.to != std::vector<std::string>{w.to} || HeaderLine(m.data, "Subject") != "Subject: " + w.subject)
                continue;
            ++found;
            EXPECT_EQ(HeaderLine(m.data, "Auto-Submitted"), "Auto-Submitted: auto-replied") << w.subject;
            EXPECT_NE(m.data.find("\r\n" + w.line + "\r\n"), std::string::npos) << m.data;
        }
        EXPECT_EQ(found, 1) << w.to << " / " << w.subject;
    }
    // Amy's bid of 5 came after Bob's 20: it is not above the top bid (nor the minimum).
    const AuctionRecord lamp = ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), 1);
    EXPECT_EQ(Trim(lamp.HighBidder), "bob@example.org");
}

// Without the settings the same round sends nothing and stores the same.
TEST_F(MailTest, ARoundWithoutReceiptSettingsSendsNothingBack) {
    const Account a = NewAccount();
    Configure(d, a);
    ReceiptsRound(d, *servers, a.pop3User);
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    EXPECT_TRUE(Files(d, ".out").empty());
    EXPECT_EQ(out.str().find("Making "), std::string::npos) << out.str();
    ASSERT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    EXPECT_TRUE(servers->received().empty());
    const auto items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(Trim(items[0].HighPrice), "20");
    EXPECT_EQ(Trim(items[1].HighPrice), "");
    EXPECT_EQ(Trim(items[2].SellerAlias), "Not Registered as User");
}

namespace {

struct Answer {
    std::string to, subject;
    std::vector<std::string> lines;  // lines the letter's body holds
};

// A mail through retrieve, and what the site answers to it (nothing when
// `answer.to` is empty).
struct FormCase {
    const char* what;
    std::string mail;
    Answer answer;
    std::string envelopeSender = "sender@example.com";
};

std::string Bid(const std::string& who, const std::string& password, const std::string& amount) {
    return FormMail(
        who, "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=" + who + "&PASSWORD=" + password + "&ITEMBID=" + amount);
}

std::string Refused(const std::string& amount) {
    return "Your bid of " + amount + " on Lamp was not accepted.";
}

// Delivers each case's mail to a fresh mailbox of a site with receipts on,
// runs retrieve and send, and checks that exactly the cases with an answer
// were answered, each once, to the right address. Returns the mailbox.
std::string RetrieveAndAnswer(const TempDir& d, MailServers& servers, const std::string& mailbox,
                              const std::vector<FormCase>& cases) {
    for (const FormCase& c : cases) servers.deliver(mailbox, c.mail, c.envelopeSender);
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    EXPECT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    const auto got = servers.received();
    std::vector<bool> used(got.size());
    for (const FormCase& c : cases) {
        if (c.answer.to.empty()) continue;
        int found = 0;
        for (std::size_t i = 0; i < got.size() && !found; ++i) {
            const auto& m = got[i];
            if (used[i] || m.to != std::vector<std::string>{c.answer.to} ||
                HeaderLine(m.data, "Subject") != "Subject: " + c.answer.subject)
                continue;
            bool all = true;
            for (const std::string& line : c.answer.lines)
                all = all && m.data.find("\r\n" + line + "\r\n") != std::string::npos;
            if (all) used[i] = true, ++found;
        }
        EXPECT_EQ(found, 1) << c.what << ": " << c.answer.to << " / " << c.answer.subject;
    }
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(used[i]) << "an answer no case asked for: " << got[i].data;
    return out.str();
}

// A site with receipts on whose own address is auctions@example.com.
void ConfigureWithReceipts(const TempDir& d, const Account& a) {
    Configure(d, a);
    d.write("gavlin.ini", "[notices]\nreceipts = on\noutbid = on\n");
}

std::string RegistrationFrom(const std::string& header, const std::string& alias, const std::string& email) {
    return header + "From: visitor@example.org\r\nTo: auctions@example.com\r\nSubject: Form posted\r\n\r\n" +
           "GAVLIN=REGISTER&ALIAS=" + alias + "&EMAIL=" + email + "&PASSWORD=pw\r\n";
}

std::vector<std::string> Recipients(const std::vector<MailServers::Received>& got) {
    std::vector<std::string> to;
    for (const auto& m : got) to.insert(to.end(), m.to.begin(), m.to.end());
    return to;
}

}  // namespace

// Only a visitor's own form is carried out; what a visitor types stays in its
// field; an address registers once; amounts are numbers; under manual
// validation a member bids once validated. Each case is a mail through the
// real servers: what is stored, what is answered, to whom.
TEST_F(MailTest, VisitorsCanTrustTheSite) {
    const Account a = NewAccount();
    Configure(d, a);
    ConfigRecord c = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(d.path()), 1);
    c.AutoValidate = "N";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    d.write("gavlin.ini",
            "[notices]\nreceipts = on\noutbid = on\n[site]\npublic-address = https://club.example.org/\n");
    AddUser(d.path(), "amy@example.org", "pw", "Amy");
    UserRecord nat;
    nat.Email = "nat@example.org", nat.Password = "pw", nat.Alias = "Nat", nat.Validated = "N";
    AppendRecord(RecordPath<UserRecord>(d.path()), nat);
    AuctionRecord lamp;
    lamp.FileName = "lampxxxx.htm", lamp.ItemName = "Lamp", lamp.MinBid = "10", lamp.Validated = "Y";
    lamp.EndMonth = "04", lamp.EndDay = "02", lamp.EndYear = "2026", lamp.EndHour = "18";
    AppendRecord(RecordPath<AuctionRecord>(d.path()), lamp);

    const std::string amyBid = "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=amy%40example.org&PASSWORD=pw";
    const std::vector<FormCase> cases = {
        {"a form quoted in a reply", FormMail("amy@example.org", "Thank you!\r\n\r\n> " + amyBid + "&ITEMBID=99"), {}},
        {"a form in a forwarded message",
         "From: amy@example.org\r\nTo: auctions@example.com\r\nSubject: Fwd: my form\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"fw\"\r\n\r\n--fw\r\nContent-Type: text/plain\r\n\r\nSee "
         "below.\r\n--fw\r\nContent-Type: message/rfc822\r\n\r\nFrom: amy@example.org\r\nSubject: Form\r\n\r\n" +
             amyBid + "&ITEMBID=98\r\n--fw--\r\n",
         {}},
        {"a delivery report",
         "From: Mail Delivery System <postmaster@mx.example.net>\r\nTo: auctions@example.com\r\nSubject: "
         "Undelivered Mail\r\nMIME-Version: 1.0\r\nContent-Type: multipart/report; report-type=delivery-status;\r\n"
         "\tboundary=\"rp\"\r\n\r\n--rp\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered:\r\n" +
             amyBid +
             "&ITEMBID=97\r\n--rp\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; "
             "mx.example.net\r\n--rp--\r\n",
         {}},
        {"a form from the mailer daemon",
         FormMail("MAILER-DAEMON@mx.example.net", "GAVLIN=REGISTER&ALIAS=Daemon&EMAIL=daemon%40example.org"),
         {}},
        {"a form with an empty return path",
         "Return-Path: <>\r\n" + FormMail("robot@example.net", amyBid + "&ITEMBID=96"),
         {},
         ""},
        {"a category and description with &",
         FormMail("amy@example.org",
                  "GAVLIN=NEWAUCTION&CATEGORY=Garden+%26+Plants&ITEMNAME=Spade&DESCRIPTION=Spade+%26+fork+%26+"
                  "donated+to+the+club&EMAIL=amy%40example.org&PASSWORD=pw&MINBID=5"),
         {"amy@example.org", "Your item Spade has been received", {"Minimum bid: 5"}}},
        {"a member's address registered again",
         FormMail("mallory@example.net",
                  "GAVLIN=REGISTER&ALIAS=MaggieT&REALNAME=M&EMAIL=amy%40example.org&PASSWORD=stolen"),
         {"amy@example.org",
          "Your registration was not stored",
          {"This e-mail address is registered already, and a registration cannot",
           "password, write to the site: auctions@example.com"}}},
        {"a bid with the password of the refused registration",
         Bid("amy%40example.org", "stolen", "60"),
         {"amy@example.org",
          "Your bid on Lamp was not accepted",
          {Refused("60"), "The e-mail address and password given are not those of a registered"}}},
        {"a member the operator has not validated",
         Bid("nat%40example.org", "pw", "50"),
         {"nat@example.org",
          "Your bid on Lamp was not accepted",
          {Refused("50"), "Your registration waits for the site's operator to check it. Your bids"}}},
        {"a decimal comma",
         Bid("amy%40example.org", "pw", "32%2C50"),
         {"amy@example.org",
          "Your bid on Lamp was not accepted",
          {Refused("32,50"), "The amount \"32,50\" is not a number: write the amount like 32.50, with"}}},
        {"a currency",
         Bid("amy%40example.org", "pw", "30+EUR"),
         {"amy@example.org", "Your bid on Lamp was not accepted", {Refused("30 EUR")}}},
        {"thousands separators",
         Bid("amy%40example.org", "pw", "1.000%2C00"),
         {"amy@example.org", "Your bid on Lamp was not accepted", {Refused("1.000,00")}}},
        {"a minimum bid with a currency",
         FormMail("amy@example.org",
                  "GAVLIN=NEWAUCTION&ITEMNAME=Harp&EMAIL=amy%40example.org&PASSWORD=pw&MINBID=30+EUR"),
         {"amy@example.org",
          "Your item Harp was not stored",
          {"The amount \"30 EUR\" is not a number: write the amount like 32.50, with"}}},
        {"a good bid",
         Bid("amy%40example.org", "pw", "12"),
         {"amy@example.org", "Your bid on Lamp is the top bid", {"Your bid: 12"}}},
    };
    const std::string out = RetrieveAndAnswer(d, *servers, a.pop3User, cases);
    for (const char* line : {"is passed over: its form is on a line quoted with \">\"\n",
                             "is passed over: its form is in a forwarded or attached message\n",
                             "is passed over: it is a delivery report\n",
                             "\nRegistration for amy@example.org refused: the address is registered already\n",
                             "\nItem Harp from amy@example.org refused: the minimum bid 30 EUR is not a number\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // The report, the daemon's mail and the one with an empty return path, each.
    std::size_t reports = 0;
    for (std::size_t at = out.find("it is a delivery report\n"); at != std::string::npos;
         at = out.find("it is a delivery report\n", at + 1))
        ++reports;
    EXPECT_EQ(reports, 3u) << out;
    // The five mails that are no visitor's own form stay in the mailbox, as other mail.
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 5u);

    const auto users = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path()));
    ASSERT_EQ(users.size(), 2u);  // neither the daemon's nor the second registration of Amy's address
    EXPECT_EQ(Trim(users[0].Alias), "Amy");
    EXPECT_EQ(Trim(users[0].Password), "pw");
    const auto items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
    ASSERT_EQ(items.size(), 2u);  // the lamp and the spade, not the harp
    EXPECT_EQ(Trim(items[0].HighPrice), "12");
    EXPECT_EQ(Trim(items[0].HighBidder), "amy@example.org");
    EXPECT_EQ(Trim(items[0].LastPrice), "");
    EXPECT_EQ(Trim(items[1].Category), "Garden & Plants");
    EXPECT_EQ(Trim(items[1].Description), "Spade & fork & donated to the club");
}

// Under automatic validation: a password with "&" and "=" is stored whole and
// bids with it; two registrations of one address in one batch store the first.
TEST_F(MailTest, APasswordKeepsItsAmpersandAndAnAddressRegistersOnceInABatch) {
    const Account a = NewAccount();
    Configure(d, a);
    d.write("gavlin.ini", "[notices]\nreceipts = on\noutbid = on\n");
    AddItem(d.path(), "lampxxxx.htm", "10");
    const std::vector<FormCase> cases = {
        {"a password with & and =",
         FormMail("tia@example.org",
                  "GAVLIN=REGISTER&ALIAS=Tia&REALNAME=Tia&EMAIL=tia%40example.org&PASSWORD=Tulip%267%3Dok"),
         {"tia@example.org", "Welcome to the auctions, Tia", {"Alias: Tia"}}},
        {"a bid with it",
         Bid("tia%40example.org", "Tulip%267%3Dok", "15"),
         {"tia@example.org", "Your bid on item lampxxxx.htm is the top bid", {"Your bid: 15"}}},
        {"the first registration of an address",
         FormMail("dup@example.org", "GAVLIN=REGISTER&ALIAS=First&REALNAME=F&EMAIL=dup%40example.org&PASSWORD=one"),
         {"dup@example.org", "Welcome to the auctions, First", {"Alias: First"}}},
        {"the second, in the same batch",
         FormMail("dup@example.org", "GAVLIN=REGISTER&ALIAS=Second&REALNAME=S&EMAIL=DUP%40example.org&PASSWORD=two"),
         {"DUP@example.org",
          "Your registration was not stored",
          {"This e-mail address is registered already, and a registration cannot"}}},
    };
    RetrieveAndAnswer(d, *servers, a.pop3User, cases);
    const auto users = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path()));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(Trim(users[0].Password), "Tulip&7=ok");
    EXPECT_EQ(Trim(users[1].Alias), "First");
    EXPECT_EQ(Trim(users[1].Password), "one");
    const AuctionRecord lamp = ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), 1);
    EXPECT_EQ(Trim(lamp.HighBidder), "tia@example.org");
    EXPECT_TRUE(servers->mailbox(a.pop3User).empty());
}

// Mail from a machine (an autoresponder, a list) and forms that name the
// site's own mailbox are carried out but never answered; the others each get
// their receipt. A mail with an empty return path is a bounce: neither
// carried out nor answered, it stays in the mailbox as other mail.
TEST_F(MailTest, AutomaticMailAndTheSitesOwnMailboxAreNeverAnswered) {
    const Account a = NewAccount();
    ConfigureWithReceipts(d, a);
    const struct {
        const char* header;
        const char* email;   // as the form gives it
        const char* answer;  // to whom the receipt goes, or nothing
        bool carriedOut = true;
    } cases[] = {
        {"Auto-Submitted: auto-replied\r\n", "a1%40example.org", nullptr},
        {"Auto-Submitted:\r\n auto-generated\r\n", "a2%40example.org", nullptr},
        {"Precedence: bulk\r\n", "a3%40example.org", nullptr},
        {"PRECEDENCE: list\r\n", "a4%40example.org", nullptr},
        {"List-Id: <news.example.org>\r\n", "a5%40example.org", nullptr},
        {"Return-Path: <>\r\n", "a6%40example.org", nullptr, false},
        {"Auto-Submitted: no\r\n", "a7%40example.org", "a7@example.org"},
        {"", "auctions%40example.com", nullptr},
        {"", "AUCTIONS%2Bdesk%40Example.com", nullptr},
        {"", "a8%40example.org", "a8@example.org"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string header = c.header;
        // A bounce comes from the empty envelope sender, which its Return-Path line gives.
        servers->deliver(a.pop3User, RegistrationFrom(header, "A" + std::to_string(++n), c.email),
                         header.rfind("Return-Path:", 0) == 0 ? "" : "sender@example.com");
    }
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    ASSERT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    std::vector<std::string> answered;
    for (const auto& c : cases)
        if (c.answer) answered.push_back(c.answer);
    EXPECT_EQ(Recipients(servers->received()), answered);
    const std::vector<std::string> aliases = Aliases(d);
    n = 0;
    for (const auto& c : cases) {
        const std::string alias = "A" + std::to_string(++n);
        EXPECT_EQ(std::find(aliases.begin(), aliases.end(), alias) != aliases.end(), c.carriedOut) << alias;
    }
    EXPECT_NE(out.str().find("is passed over: it is a delivery report\n"), std::string::npos) << out.str();
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 1u);
}

// Twenty-five forms in one stranger's name over two rounds, with his address
// spelled four ways: twenty letters reach his mailbox, the second round
// says once why the rest were not written, and other visitors are answered.
TEST_F(MailTest, OneMailboxGetsTwentyLettersADayAcrossRounds) {
    const Account a = NewAccount();
    ConfigureWithReceipts(d, a);
    LocalTime now;
    now.year = 2026, now.month = 3, now.day = 7, now.hour = 9, now.minute = 0, now.second = 0;
    SetClockForTests([&] { return now; });
    const char* const spellings[] = {"victim", "Victim", "victim%2Bbids", "VICTIM%2B7"};
    int form = 0;
    auto round = [&](int forms) {
        for (int i = 0; i < forms; ++i, ++form)
            servers->deliver(a.pop3User,
                             FormMail("eve@example.org", "GAVLIN=NEWBID&IDENTIFICATION=nonexxxx.htm&EMAIL=" +
                                                             std::string(spellings[form % 4]) +
                                                             "%40Example.org&PASSWORD=x&ITEMBID=5"));
        servers->deliver(a.pop3User, RegistrationFrom("", "Amy" + std::to_string(form), "amy%40example.org"));
        std::ostringstream out, err;
        ASSERT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
        ASSERT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    };
    round(15);
    now.hour = 17;
    round(10);
    int victim = 0, amy = 0;
    for (const std::string& to : Recipients(servers->received())) {
        victim += MailboxKey(to) == "victim@example.org";
        amy += to == "amy@example.org";
    }
    EXPECT_EQ(victim, 20);
    EXPECT_EQ(amy, 2);
    const std::string log = d.read("gavlin.log");
    std::size_t lines = 0;
    for (std::size_t at = log.find("No more letters for "); at != std::string::npos;
         at = log.find("No more letters for ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("No more letters for victim@Example.org today: 5 letters not written, it has had 20 in 24 "
                       "hours"),
              std::string::npos)
        << log;
}

// One person's letters of a round arrive in the order things happened: the
// receipt for Amy's bid before the notice that Bob's later bid outbid her.
TEST_F(MailTest, ABiddersReceiptArrivesBeforeTheOutbidNoticeALaterBidCaused) {
    const Account a = NewAccount();
    ConfigureWithReceipts(d, a);
    AddUser(d.path(), "amy@example.org", "pw", "Amy");
    AddUser(d.path(), "bob@example.org", "pw", "Bob");
    AuctionRecord lamp;
    lamp.FileName = "lampxxxx.htm";
    lamp.ItemName = "Lamp";
    lamp.MinBid = "10";
    lamp.Validated = "Y";
    AppendRecord(RecordPath<AuctionRecord>(d.path()), lamp);
    for (const char* form :
         {"GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=amy%40example.org&PASSWORD=pw&ITEMBID=20",
          "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=bob%40example.org&PASSWORD=pw&ITEMBID=30",
          "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=amy%40example.org&PASSWORD=pw&ITEMBID=25"})
        servers->deliver(a.pop3User, FormMail("visitor@example.org", form));
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
    ASSERT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
    std::vector<std::string> amy, bob;
    for (const auto& m : servers->received())
        (m.to == std::vector<std::string>{"amy@example.org"} ? amy : bob).push_back(HeaderLine(m.data, "Subject"));
    EXPECT_EQ(amy, (std::vector<std::string>{"Subject: Your bid on Lamp is the top bid",
                                             "Subject: You have been outbid on Lamp",
                                             "Subject: Your bid on Lamp was not accepted"}));
    EXPECT_EQ(bob, std::vector<std::string>{"Subject: Your bid on Lamp is the top bid"});
}

namespace {

// The code that the letter asking for confirmation carries in its subject.
std::string ConfirmationCode(const std::vector<MailServers::Received>& got, const std::string& to) {
    for (const auto& m : got) {
        const std::string subject = HeaderLine(m.data, "Subject");
        const std::size_t at = subject.find("[CONFIRM-");
        if (m.to == std::vector<std::string>{to} && at != std::string::npos)
            return subject.substr(at + 1, subject.find(']', at) - at - 1);
    }
    return {};
}

std::string UserLine(const TempDir& d, const std::string& alias) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("users", d.path(), out, err), 0) << err.str();
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(alias + "\t", 0) == 0) return line;
    return {};
}

}  // namespace

// A registration from the address it gives is a member at once. One sent
// from another address is stored but held: the letter goes to the address it
// gives and asks for a reply, its bids are refused until the owner replies
// from that address with the letter's code, and one nobody confirms is gone
// after 14 days.
TEST_F(MailTest, ARegistrationFromAnotherAddressWaitsForItsOwnersReply) {
    const Account a = NewAccount();
    Configure(d, a);
    d.write("gavlin.ini", "[notices]\nreceipts = on\noutbid = on\n[members]\nconfirm-address = on\n");
    AuctionRecord lamp;
    lamp.FileName = "lampxxxx.htm";
    lamp.ItemName = "Lamp";
    lamp.MinBid = "10";
    lamp.Validated = "Y";
    AppendRecord(RecordPath<AuctionRecord>(d.path()), lamp);
    LocalTime now;
    now.year = 2026, now.month = 3, now.day = 7, now.hour = 9, now.minute = 0, now.second = 0;
    SetClockForTests([&] { return now; });
    auto mail = [&](const std::string& from, const std::string& subject, const std::string& body) {
        servers->deliver(a.pop3User, "From: " + from + "\r\nTo: auctions@example.com\r\nSubject: " + subject +
                                         "\r\n\r\n" + body + "\r\n");
    };
    auto round = [&] {
        servers->clearReceived();
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("retrieve", d.path(), out, err), 0) << err.str();
        EXPECT_EQ(RunCommand("send", d.path(), out, err), 0) << err.str();
        return servers->received();
    };
    const std::string bid =
        "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=maggie%40example.org&PASSWORD=evil&ITEMBID=";
    mail("Amy <amy@example.org>", "Form posted", "GAVLIN=REGISTER&ALIAS=Amy&EMAIL=amy%40example.org&PASSWORD=pw");
    mail("eve@example.org", "Form posted", "GAVLIN=REGISTER&ALIAS=MaggieT&EMAIL=maggie%40example.org&PASSWORD=evil");
    mail("eve@example.org", "Form posted", "GAVLIN=REGISTER&ALIAS=Zed&EMAIL=zed%40example.org&PASSWORD=zz");
    mail("eve@example.org", "Form posted", bid + "20");
    auto got = round();

    struct Letter {
        std::string to, subject;
    };
    std::vector<Letter> letters;
    for (const auto& m : got) letters.push_back({m.to.at(0), HeaderLine(m.data, "Subject")});
    const std::string code = ConfirmationCode(got, "maggie@example.org");
    ASSERT_EQ(code.size(), 18u) << code;
    ASSERT_EQ(letters.size(), 4u);
    EXPECT_EQ(letters[0].to + letters[0].subject, "amy@example.orgSubject: Welcome to the auctions, Amy");
    EXPECT_EQ(letters[1].to + letters[1].subject,
              "maggie@example.orgSubject: Please confirm your registration, MaggieT [" + code + "]");
    EXPECT_EQ(letters[2].to, "zed@example.org");
    EXPECT_EQ(letters[3].to + letters[3].subject, "maggie@example.orgSubject: Your bid on Lamp was not accepted");
    EXPECT_NE(got[3].data.find("The registration waits for confirmation"), std::string::npos) << got[3].data;
    EXPECT_EQ(UserLine(d, "Amy"), "Amy\t\tamy@example.org\tvalidated");
    EXPECT_EQ(UserLine(d, "MaggieT"), "MaggieT\t\tmaggie@example.org\tunvalidated\theld");
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), 1).HighBidder), "");

    // The code from another address confirms nothing and stays as other
    // mail; from the owner's address it confirms, before the bids of its round.
    now.day = 9;
    mail("eve@example.org", "Re: Please confirm your registration, MaggieT [" + code + "]", "yes");
    mail("Maggie <maggie@example.org>", "Re: Please confirm your registration, MaggieT [" + code + "]",
         "> Someone registered this e-mail address");
    mail("eve@example.org", "Form posted", bid + "25");
    got = round();
    EXPECT_EQ(UserLine(d, "MaggieT"), "MaggieT\t\tmaggie@example.org\tvalidated\tconfirmed");
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), 1).HighBidder), "maggie@example.org");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(HeaderLine(got[0].data, "Subject"), "Subject: Welcome to the auctions, MaggieT");
    EXPECT_EQ(HeaderLine(got[1].data, "Subject"), "Subject: Your bid on Lamp is the top bid");
    EXPECT_EQ(servers->mailbox(a.pop3User).size(), 1u);  // eve's reply

    // Zed's registration nobody confirmed: 14 days on it is gone, with a line in the log.
    now.day = 21, now.hour = 9, now.minute = 1;
    round();
    EXPECT_EQ(Aliases(d), (std::vector<std::string>{"Amy", "MaggieT"}));
    EXPECT_NE(d.read("gavlin.log").find("Registration for zed@example.org dropped: nobody confirmed it within 14 days"),
              std::string::npos);
    EXPECT_EQ(UserLine(d, "Zed"), "");
}
