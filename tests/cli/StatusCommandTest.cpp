// gavlin status, round --dry-run and upload --dry-run on a site with waiting
// mail (on the real Dovecot), ended auctions, changed pages (against the real
// FTP server's upload record) and notices: they print the right counts and
// leave the folder, the mailbox and the FTP folder exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CloseoutFixture.h"
#include "MailServers.h"
#include "cli/Cli.h"
#include "mail/MailExchange.h"
#include "servers/ftp_test_server.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/SiteLock.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Gavlin(const TempDir& site, const std::string& command, std::vector<std::string> options = {}) {
    std::ostringstream out, err;
    const int status = RunCommand(command, site.path(), out, err, {{}, std::move(options), 0});
    return {status, out.str(), err.str()};
}

// Every file and folder under root: its kind, size, modification time to the
// nanosecond and content. Equal snapshots: nothing was written, created,
// removed, renamed or even touched.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) v += "\n" + ReadWholeFile(e.path());
        out[fs::relative(e.path(), root).string()] = v;
    }
    struct stat st {};
    ::lstat(root.c_str(), &st);
    out["."] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    return out;
}

std::string Form(const std::string& fields) {
    return "From: visitor@example.com\r\nTo: auctions@example.com\r\nSubject: Form posted from Mozilla\r\n\r\n"
           "GAVLIN=" +
           fields + "\r\n";
}

AuctionRecord Item(const std::string& page, const std::string& name, const std::string& month, const std::string& day,
                   const std::string& hour) {
    AuctionRecord a = Auction(name, month, day, "2026", hour);
    a.FileName = page;
    a.ItemName = name;
    a.HighBidder = "bidder@example.com";
    a.HighPrice = "7";
    return a;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StatusAndDryRuns : public ::testing::Test {
protected:
    void SetUp() override {
        servers = &MailServers::ForTest();
        mailbox = servers->freshMailbox();
        PrepareApplicationDirectory(site.path());
        ConfigRecord c = DefaultConfigRecord();
        c.EmailAddress = "auctions@example.com";
        c.EmailPop3HostName = servers->host("pop3");
        c.EmailPop3UserName = mailbox;
        c.EmailPop3Password = "secret";
        c.EmailSMTPHostName = servers->host("smtp");
        c.FTPHostName = ftp.hostPort();
        c.FTPLogonName = FtpTestServer::kUser;
        c.FTPLogonPassword = FtpTestServer::kPassword;
        c.FTPUploadDirectory = "www";
        WriteRecord(RecordPath<ConfigRecord>(site.path()), 1, c);
        CategoryRecord toys;
        toys.CatName = "Toys";
        WriteRecords(RecordPath<CategoryRecord>(site.path()), std::vector<CategoryRecord>{toys});
        WriteUsers(site, {User("seller", "seller@example.com"), User("bidder", "bidder@example.com")});
        // At 9:05 on 7 March: the kite has ended, the yo-yo ends tomorrow at 8, the top in April.
        WriteAuctions(site, {Item("a1.htm", "Kite", "3", "6", "10"), Item("a2.htm", "Yo-yo", "3", "8", "8"),
                             Item("a3.htm", "Top", "4", "1", "10")});

        // The pages as the last upload left them, then changed here.
        fs::create_directories(ftp.root() / "www");
        ASSERT_EQ(Gavlin(site, "make-all").status, 0);
        const Outcome upload = Gavlin(site, "upload");
        ASSERT_EQ(upload.status, 0) << upload.err;
        site.write("HTML/a3.htm", "changed");
        site.write("HTML/extra.htm", "new");
        fs::remove(site / "HTML/inform.htm");

        site.write("1.out", "buyer@example.com\r\nYour bid\r\nThank you\r\n");
        site.write("2.out.refused", "nobody@example.com\r\nRefused\r\nText\r\n");
        // The last round, as the round record keeps it.
        site.write("gavlin.rounds",
                   "1\t1772787901\t2026-03-06 09:05:01 +0000\t0\tround: retrieve: 2 messages, 2 forms (2 stored)\t"
                   "retrieve=done:1200\n");

        // Three messages: one an earlier batch carried out, one stuck, one new.
        for (const char* alias : {"one", "two", "three"})
            servers->deliver(mailbox, Form(std::string("REGISTER&ALIAS=") + alias + "&EMAIL=x%40example.com"));
        const MessageChoices listed = SurveyMailbox(site.path());
        ASSERT_EQ(listed.messages.size(), 3u);
        site.write("consumed.ids", listed.messages[0].entry.uid + "\n");
        site.write("failed.ids", "3 " + listed.messages[1].entry.uid + "\n");
    }

    // Runs the command and checks that nothing anywhere changed.
    Outcome Unchanging(const std::string& command, std::vector<std::string> options = {}) {
        const auto folder = Snapshot(site.path());
        const auto server = Snapshot(ftp.root());
        const auto mail = servers->mailbox(mailbox);
        const Outcome o = Gavlin(site, command, options);
        EXPECT_EQ(Snapshot(site.path()), folder) << command;
        EXPECT_EQ(Snapshot(ftp.root()), server) << command;
        auto after = servers->mailbox(mailbox);
        auto before = mail;
        std::sort(after.begin(), after.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(after, before) << command;
        return o;
    }

    FixedClock clock{At(2026, 3, 7, 9, 5)};
    MailServers* servers = nullptr;
    std::string mailbox;
    FtpTestServer ftp;
    TempDir site;
};

}  // namespace

TEST_F(StatusAndDryRuns, StatusCountsWhatIsWaitingAndChangesNothing) {
    const Outcome o = Unchanging("status");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string& s = o.out;
    EXPECT_TRUE(Has(s, "Mail: 3 messages on the server (")) << s;
    EXPECT_TRUE(Has(s, "1 new message to fetch (")) << s;
    EXPECT_TRUE(Has(s, "; 1 carried out already, deleted at the next Connect; 1 stuck, no longer tried\n")) << s;
    EXPECT_TRUE(Has(s, "Notices: 1 waiting to be sent, 1 set aside")) << s;
    EXPECT_TRUE(Has(s,
                    "Auctions: 3 on file; 1 ended, to be closed by maintenance\n  a1.htm: Kite (ends 3/6/2026 at "
                    "10)\nAuctions: 1 ending in the next 24 hours\n  a2.htm: Yo-yo"))
        << s;
    EXPECT_TRUE(Has(s, "Pages: changed since the last upload to " + ftp.hostPort() + ": 2 to send, 1 to delete\n"))
        << s;
    EXPECT_TRUE(Has(s, "  send a3.htm\n") && Has(s, "  send extra.htm\n") && Has(s, "  delete inform.htm\n")) << s;
    EXPECT_TRUE(Has(s, "Last round: 2026-03-06 09:05:01 +0000: round: retrieve: 2 messages, 2 forms (2 stored)\n"))
        << s;
    EXPECT_EQ(o.err, "");

    // Offline the server is not asked; the rest is the same.
    const Outcome offline = Unchanging("status", {"--offline"});
    EXPECT_EQ(offline.status, 0);
    EXPECT_TRUE(Has(offline.out, "Mail: the server " + servers->host("pop3") + " was not asked (--offline)\n"))
        << offline.out;
    EXPECT_EQ(offline.out.substr(offline.out.find("Notices:")), s.substr(s.find("Notices:")));

    // A running round holds the folder: status neither waits for it nor stops it.
    const SiteLock round = LockSite(site.path());
    EXPECT_EQ(Gavlin(site, "status", {"--offline"}).status, 0);
}

TEST_F(StatusAndDryRuns, RoundDryRunSaysEachStepsWorkAndChangesNothing) {
    const Outcome o = Unchanging("round", {"--dry-run"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string& s = o.out;
    EXPECT_TRUE(Has(s, "== retrieve (dry run): 3 messages on the server (")) << s;
    EXPECT_TRUE(Has(s, "1 new message to fetch (")) << s;
    EXPECT_TRUE(Has(s, "== maintenance (dry run): 1 of 3 auctions to close, 2 notices to write\n  a1.htm: Kite")) << s;
    // The kite's page is no longer written.
    EXPECT_TRUE(Has(s,
                    "== make-all (dry run): 6 pages to write\n  a2.htm\n  a3.htm\n  cat1.htm\n  gavlin.htm\n  "
                    "inform.htm\n  register.htm\n"))
        << s;
    // As make-all leaves the folder: the changed page, the new one and the
    // form make-all writes again go up; the closed auction's page comes down.
    EXPECT_TRUE(Has(s, "== upload --changed (dry run): 3 files to send, 1 to delete (")) << s;
    EXPECT_TRUE(Has(s, "  send a3.htm\n") && Has(s, "  send extra.htm\n") && Has(s, "  send inform.htm\n") &&
                Has(s, "  delete a1.htm\n"))
        << s;
    EXPECT_TRUE(Has(s, "== send (dry run): 3 notices to mail (1 waiting, 2 from maintenance);")) << s;
    EXPECT_TRUE(Has(s,
                    "  1.out to buyer@example.com\n  for a1.htm to seller@example.com\n  for a1.htm to "
                    "bidder@example.com\n"))
        << s;
    EXPECT_TRUE(Has(s, "== round (dry run): nothing was changed\n")) << s;

    // A second dry run finds the same; then the real round does what the dry run said.
    EXPECT_EQ(Unchanging("round", {"--dry-run"}).out, s);
    const Outcome real = Gavlin(site, "round");
    EXPECT_TRUE(Has(real.out, "Deleting Auction for seller@example.com")) << real.out;
    EXPECT_TRUE(Has(real.out, "upload: ")) << real.out;
    EXPECT_FALSE(site.exists("HTML/a1.htm"));
    EXPECT_FALSE(fs::exists(ftp.root() / "www/a1.htm"));
}

TEST_F(StatusAndDryRuns, UploadDryRunListsTheFilesAndSendsNothing) {
    const Outcome changed = Unchanging("upload", {"--changed", "--dry-run"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_TRUE(
        Has(changed.out, "upload (dry run, --changed): would send 2 files to " + ftp.hostPort() + " and delete 1\n"))
        << changed.out;
    EXPECT_TRUE(Has(changed.out, "  delete inform.htm\n")) << changed.out;

    const Outcome all = Unchanging("upload", {"--dry-run"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(Has(all.out, "would send 7 files to " + ftp.hostPort() + " and delete 0\n")) << all.out;

    // --verify lists the server once: a page gone there goes up again.
    fs::remove(ftp.root() / "www/a2.htm");
    const Outcome verify = Unchanging("upload", {"--changed", "--verify", "--dry-run"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_TRUE(Has(verify.out, "--verify: 1 unchanged file missing or cut on the server, sent too\n  send a2.htm\n"))
        << verify.out;
    EXPECT_EQ(ftp.count("<- STOR"), 7) << "only the first, full upload";

    // The real upload then does what the dry run said.
    const Outcome real = Gavlin(site, "upload", {"--changed"});
    EXPECT_TRUE(Has(real.out, "upload: 2 sent, 1 deleted")) << real.out << real.err;
}

// What goes wrong: a usage error (2), a mail server that cannot be reached
// (1, with the cause, after the rest), boxes left blank.
TEST(StatusErrors, EachFailureIsNamedWithItsCause) {
    struct Usage {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> options;
    };
    for (const Usage& u :
         {Usage{{"status", "--offline"}, true, {"--offline"}}, Usage{{"round", "-n"}, true, {"--dry-run"}},
          Usage{{"upload", "-n", "--changed"}, true, {"--dry-run", "--changed"}},
          Usage{{"status", "--dry-run"}, false, {}}, Usage{{"status", "-n"}, false, {}},
          Usage{{"round", "--offline"}, false, {}}, Usage{{"-n", "round"}, false, {}},
          Usage{{"send", "-n"}, false, {}}}) {
        const CommandLine cl = ParseCommandLine(u.args);
        EXPECT_EQ(cl.action == CommandLine::Action::Command, u.ok) << testing::PrintToString(u.args);
        if (u.ok) {
            EXPECT_EQ(cl.commandOptions, u.options);
        }
    }

    TempDir site;
    PrepareApplicationDirectory(site.path());
    ConfigRecord c = DefaultConfigRecord();
    const std::string down = "127.0.0.1:" + std::to_string(ClosedPort());
    c.EmailPop3HostName = down;
    c.EmailPop3UserName = "user";
    c.EmailPop3Password = "secret";
    c.FTPHostName = "127.0.0.1:1";
    WriteRecord(RecordPath<ConfigRecord>(site.path()), 1, c);
    site.write("HTML/index.htm", "page");
    setenv("GAVLIN_MAIL_TIMEOUT", "10", 1);
    struct Case {
        std::string command;
        std::vector<std::string> options;
        int status;
        std::string out, err;  // parts of each
    };
    for (const Case& k : {
             Case{"status", {}, 1, "Notices: 0 waiting", "gavlin: the mail on " + down + " could not be looked at: "},
             Case{"status", {"--offline"}, 0, "was not asked (--offline)", ""},
             Case{"status",
                  {"--offline"},
                  0,
                  "Pages: the FTP settings are not complete: Please fill in all of the boxes",
                  ""},
             Case{"round", {"--dry-run"}, 1, "== maintenance not run: the step 'retrieve' did not succeed", down},
             // No FTP user: the real upload would stop at the same box.
             Case{"upload", {"--dry-run"}, 1, "", "Please fill in all of the boxes"},
             Case{"upload", {"--dry-run", "--verify"}, 2, "", "--verify goes with --changed"},
         }) {
        const auto before = Snapshot(site.path());
        const Outcome o = Gavlin(site, k.command, k.options);
        EXPECT_EQ(o.status, k.status) << k.command << " " << testing::PrintToString(k.options) << o.err;
        EXPECT_TRUE(Has(o.out, k.out)) << o.out;
        EXPECT_TRUE(Has(o.err, k.err)) << o.err;
        EXPECT_EQ(Snapshot(site.path()), before) << k.command;
    }

    // A run cut off earlier is left for the next real command to finish or
    // undo, and said first; -q does not silence the answer itself.
    site.write("gavlin.journal", "an interrupted run");
    const auto before = Snapshot(site.path());
    std::ostringstream out, err;
    RunOptions quiet;
    quiet.console.quiet = true;
    quiet.commandOptions = {"--dry-run"};
    EXPECT_EQ(RunCommand("round", site.path(), out, err, quiet), 1);
    EXPECT_TRUE(Has(err.str(), "was cut off; the next command that works on the site finishes or undoes it first"))
        << err.str();
    EXPECT_TRUE(Has(out.str(), "== send (dry run): 0 notices to mail")) << out.str();
    EXPECT_EQ(Snapshot(site.path()), before);
}
