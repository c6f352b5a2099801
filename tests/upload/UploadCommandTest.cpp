// The headless upload against a real FTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "UploadFixture.h"
#include "cli/Cli.h"
#include "closeout/CloseoutFixture.h"
#include "store/SiteLock.h"
#include "support/LoopbackPort.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

Outcome UploadChanged(const TempDir& site, bool changed = true) {
    return Upload(site, changed ? std::vector<std::string>{"--changed"} : std::vector<std::string>{});
}

std::string Summary(int sent, int deleted) {
    return "upload: " + std::to_string(sent) + " sent, " + std::to_string(deleted) + " deleted";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ServerFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(UploadCommand, SendsEveryFileByteForByteOverOneLogOn) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    const std::string binary("line one\r\nline two\r\n\0\xff\x80 end", 27);
    WritePage(site, "a.htm", binary);
    WritePage(site, "b.htm", "<HTML></HTML>\r\n");
    WritePage(site, "c d.htm", "");

    Outcome r = Upload(site, {"--connections=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto files = BuildFileList(LocalFilesPattern(site.path()), site.path());
    std::vector<std::string> expected = {"Connecting...", "Changing directory..."};
    for (const auto& f : files) expected.push_back("Putting " + f);
    expected.push_back("Idle...");
    expected.push_back(Summary(3, 0));
    EXPECT_EQ(Lines(r.out), expected);
    EXPECT_EQ(ServerFiles(server.root() / "www"), (std::vector<std::string>{"a.htm", "b.htm", "c d.htm"}));
    EXPECT_EQ(ServerFile(server, "www/a.htm"), binary);
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "<HTML></HTML>\r\n");
    EXPECT_EQ(ServerFile(server, "www/c d.htm"), "");
    EXPECT_EQ(server.count("<- USER"), 1);
    EXPECT_EQ(server.count("<- QUIT"), 1);
}

TEST(UploadCommand, BlankOrAbsoluteServerDirectory) {
    FtpTestServer server;
    fs::create_directories(server.root() / "deep/er");
    TempDir site;
    PointAt(site.path(), server, "");
    WritePage(site, "x.htm", "x");
    Outcome r = Upload(site);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"Connecting...", "Putting " + (site / "HTML/x.htm").string(),
                                                      "Idle...", Summary(1, 0)}));
    EXPECT_EQ(ServerFile(server, "x.htm"), "x");
    EXPECT_EQ(server.count("<- CWD"), 0);

    PointAt(site.path(), server, "/deep/er");
    r = Upload(site);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ServerFile(server, "deep/er/x.htm"), "x");
}

TEST(UploadCommand, ChecksBeforeConnecting) {
    FtpTestServer server;
    struct Case {
        const char* what;
        bool page;
        std::string host, user, password;
        int status;
        const char* message;
    } cases[] = {
        {"empty HTML folder", false, server.hostPort(), "gavlin", "secret", 0, "No files to send!\n"},
        {"no host", true, "", "gavlin", "secret", 1, "Please fill in all of the boxes\n"},
        {"no user", true, server.hostPort(), "", "secret", 1, "Please fill in all of the boxes\n"},
        {"no password", true, server.hostPort(), "gavlin", "  ", 1, "Please fill in all of the boxes\n"},
    };
    for (const auto& c : cases) {
        TempDir site;
        SetFtpConfig(site.path(), c.host, c.user, c.password, "www");
        if (c.page) WritePage(site, "a.htm", "a");
        Outcome r = Upload(site);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
    EXPECT_EQ(server.count("<- USER"), 0);
}

TEST(UploadCommand, FailuresEndWithAnAsyncErrorAndExitStatusOne) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    // A directory in the way makes the server refuse the second file.
    fs::create_directory(server.root() / "www/b.htm");
    const std::string deadHost = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());

    struct Case {
        const char* what;
        std::string host, password, directory;
        std::vector<std::string> tail;  // the status lines after the one before the error
        bool disconnects;
        std::string says;  // the error: the server, the step and the server's own reply
    } cases[] = {
        {"wrong password",
         server.hostPort(),
         "wrong",
         "www",
         {"Connecting...", Summary(0, 0)},
         false,
         server.hostPort() + ": logging on as gavlin: 530 Authentication failed."},
        {"unreachable host",
         deadHost,
         "secret",
         "www",
         {"Connecting...", Summary(0, 0)},
         false,
         deadHost + ": connecting: "},
        {"missing server directory",
         server.hostPort(),
         "secret",
         "missing",
         {"Changing directory...", "Disconnecting...", "Idle...", Summary(0, 0)},
         true,
         server.hostPort() + ": changing to the directory missing: 550 "},
    };
    for (const auto& c : cases) {
        TempDir site;
        SetFtpConfig(site.path(), c.host, "gavlin", c.password, c.directory);
        WritePage(site, "a.htm", "a");
        Outcome r = Upload(site);
        EXPECT_EQ(r.status, 1) << c.what;
        // The error on standard error, one line; the status lines and the summary on standard output.
        auto errors = Lines(r.err);
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.err;
        EXPECT_EQ(errors[0].rfind("AsyncError: " + c.says, 0), 0u) << c.what << ": " << errors[0];
        auto lines = Lines(r.out);
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail)
            << c.what;
    }

    // A page the server refuses is set aside: the pages after it still go.
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "a");
    WritePage(site, "b.htm", "b");
    WritePage(site, "c.htm", "c");
    const auto files = BuildFileList(LocalFilesPattern(site.path()), site.path());
    Outcome r = Upload(site, {"--connections=1"});
    EXPECT_EQ(r.status, 1);
    auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Idle...");
    EXPECT_EQ(lines.back(), "upload: 2 sent, 0 deleted, 1 refused");
    for (const auto& f : files) {
        if (RemoteName(f) != "b.htm") {
            EXPECT_TRUE(fs::is_regular_file(server.root() / "www" / RemoteName(f))) << f;
        }
    }

    // Once the obstacle is gone, --changed sends what is still missing, and only that.
    fs::remove(server.root() / "www/b.htm");
    const int storsBefore = server.count("<- STOR");
    r = UploadChanged(site);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(server.count("<- STOR"), storsBefore + 1);
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "b");
}

TEST(UploadCommand, ChangedSendsWhatARoundChangedAndDeletesClosedPagesOnly) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WriteRecords(RecordPath<CategoryRecord>(site.path()), std::vector{CategoryRecord{"Toys", "", "", ""}});
    {
        // Give the items page names and an end for "ending".
        std::vector<AuctionRecord> items;
        const char* names[] = {"kiteaaaa.htm", "endingaa.htm", "drumaaaa.htm"};
        int i = 0;
        for (auto a : {OpenAuction("kite"), Auction("ending", "06", "01", "2030", "10"), OpenAuction("drum")}) {
            a.FileName = names[i++];
            items.push_back(a);
        }
        WriteAuctions(site, items);
    }
    std::ostringstream out, err;
    FixedClock clock(At(2030, 5, 30, 12));
    ASSERT_EQ(RunCommand("make-all", site.path(), out, err), 0) << err.str();
    Outcome first = Upload(site);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const auto everything = ServerFiles(server.root() / "www");
    ASSERT_NE(std::find(everything.begin(), everything.end(), "endingaa.htm"), everything.end());
    WriteWholeFile(server.root() / "www/mine.htm", "someone else's");

    // Nothing changed: nothing sent, nothing deleted.
    int stors = server.count("<- STOR");
    Outcome idle = UploadChanged(site);
    EXPECT_EQ(idle.status, 0) << idle.out;
    EXPECT_EQ(server.count("<- STOR"), stors);

    // A day's round: the auction ends, the pages are made again.
    FixedClock later(At(2030, 6, 2, 12));
    ASSERT_EQ(RunCommand("maintenance", site.path(), out, err), 0) << err.str();
    ASSERT_EQ(RunCommand("make-all", site.path(), out, err), 0) << err.str();
    ASSERT_FALSE(site.exists("HTML/endingaa.htm"));

    std::vector<std::string> changedPages;
    for (const auto& name : everything) {
        if (!site.exists("HTML/" + name)) continue;
        if (ReadWholeFile(site / ("HTML/" + name)) != ServerFile(server, "www/" + name)) changedPages.push_back(name);
    }
    ASSERT_FALSE(changedPages.empty());
    stors = server.count("<- STOR");
    Outcome round = UploadChanged(site);
    EXPECT_EQ(round.status, 0) << round.out;
    EXPECT_EQ(server.count("<- STOR"), stors + static_cast<int>(changedPages.size()));
    for (const auto& name : changedPages) EXPECT_EQ(server.count("<- STOR " + TemporaryName(name) + "\n"), 2) << name;
    auto lines = Lines(round.out);
    EXPECT_EQ(lines[lines.size() - 3], "Deleting endingaa.htm");
    EXPECT_EQ(lines.back(), Summary(static_cast<int>(changedPages.size()), 1));
    EXPECT_FALSE(fs::exists(server.root() / "www/endingaa.htm"));
    EXPECT_EQ(ServerFile(server, "www/mine.htm"), "someone else's");
    EXPECT_EQ(ServerFile(server, "www/kiteaaaa.htm"), ReadWholeFile(site / "HTML/kiteaaaa.htm"));

    // Another server directory: everything again, nothing deleted.
    fs::create_directory(server.root() / "other");
    PointAt(site.path(), server, "other");
    Outcome moved = UploadChanged(site);
    EXPECT_EQ(moved.status, 0) << moved.out;
    EXPECT_EQ(ServerFiles(server.root() / "other").size(),
              BuildFileList(LocalFilesPattern(site.path()), site.path()).size());
}

TEST(UploadCommand, TlsWithATestAuthority) {
    for (const char* mode : {"explicit", "implicit"}) {
        FtpTestServer server(FtpTestServer::Options{mode});
        fs::create_directory(server.root() / "www");
        TempDir site;
        const std::string scheme = std::string(mode) == "implicit" ? "ftps://" : "ftp://";
        SetFtpConfig(site.path(), scheme + server.hostPort(), "gavlin", "secret", "www");
        WritePage(site, "a.htm", "secret page");

        // Not trusted without the test authority.
        ::unsetenv("GAVLIN_CA_FILE");
        Outcome untrusted = Upload(site);
        EXPECT_EQ(untrusted.status, 1) << mode;
        EXPECT_NE(untrusted.err.find("AsyncError: "), std::string::npos) << mode;
        EXPECT_FALSE(fs::exists(server.root() / "www/a.htm"));

        ::setenv("GAVLIN_CA_FILE", server.caFile().c_str(), 1);
        Outcome trusted = Upload(site);
        ::unsetenv("GAVLIN_CA_FILE");
        EXPECT_EQ(trusted.status, 0) << mode << trusted.out;
        EXPECT_EQ(ServerFile(server, "www/a.htm"), "secret page") << mode;
    }
    // "ftp://" never falls back to clear text on a server without TLS.
    FtpTestServer plain;
    TempDir site;
    SetFtpConfig(site.path(), "ftp://" + plain.hostPort(), "gavlin", "secret", "");
    WritePage(site, "a.htm", "a");
    Outcome r = Upload(site);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(plain.count("<- USER"), 0);
    EXPECT_EQ(plain.count("<- PASS"), 0);
}

TEST(UploadCommand, RefusesADirectoryInUse) {
    FtpTestServer server;
    TempDir site;
    PointAt(site.path(), server, "");
    WritePage(site, "a.htm", "a");
    SiteLock held = LockSite(site.path());
    // flock belongs to an open file: another open of the lock file, as by another process, is refused.
    Outcome r = Upload(site);
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(r.err.find(site.path().string()), std::string::npos);
    EXPECT_EQ(server.count("<- USER"), 0);
}

TEST(UploadCommand, OnlyUploadTakesChanged) {
    CommandLine cl = ParseCommandLine({"--dir", "/x", "upload", "--changed"});
    EXPECT_EQ(cl.action, CommandLine::Action::Command);
    EXPECT_EQ(cl.command, "upload");
    EXPECT_EQ(cl.commandOptions, std::vector<std::string>{"--changed"});
    EXPECT_EQ(ParseCommandLine({"upload"}).commandOptions.size(), 0u);
    EXPECT_EQ(ParseCommandLine({"make-all", "--changed"}).action, CommandLine::Action::UsageError);
    EXPECT_EQ(ParseCommandLine({"--changed", "upload"}).action, CommandLine::Action::UsageError);
    EXPECT_NE(UsageText().find("upload"), std::string::npos);
    EXPECT_EQ(ParseCommandLine({"upload", "--changed", "--verify", "--connections", "2"}).commandOptions,
              (std::vector<std::string>{"--changed", "--verify", "--connections=2"}));
    EXPECT_EQ(ParseCommandLine({"upload", "--connections=3"}).commandOptions,
              std::vector<std::string>{"--connections=3"});
    EXPECT_EQ(ParseCommandLine({"upload", "--connections"}).action, CommandLine::Action::UsageError);
    EXPECT_EQ(ParseCommandLine({"upload", "--verify=1"}).action, CommandLine::Action::UsageError);
    EXPECT_EQ(ParseCommandLine({"round", "--verify"}).action, CommandLine::Action::UsageError);
}

TEST(UploadCommand, BadOptionValuesAreUsageErrors) {
    FtpTestServer server;
    TempDir site;
    PointAt(site.path(), server, "");
    WritePage(site, "a.htm", "a");
    for (auto options : {std::vector<std::string>{"--connections=0"}, std::vector<std::string>{"--connections=x"},
                         std::vector<std::string>{"--verify"}}) {
        Outcome r = Upload(site, options);
        EXPECT_EQ(r.status, 2) << options[0];
        EXPECT_EQ(r.err.rfind("upload: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(server.count("<- USER"), 0);
}

// Each file goes up under a temporary name and is renamed over the page, so a
// link that drops half-way (on every try) leaves the old page whole; the next
// run replaces what the dropped transfers left.
TEST(UploadCommand, ADroppedConnectionLeavesTheOldPageWhole) {
    ::setenv("GAVLIN_RETRY_DELAY_MS", "20", 1);
    FtpTestServer server(FtpTestServer::Options{.dropAfter = 1, .dropTimes = 4});
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "the old page");
    ASSERT_EQ(Upload(site, {"--connections=1"}).status, 0);

    const std::string fresh(4 << 20, 'n');
    WritePage(site, "a.htm", fresh);
    Outcome dropped = Upload(site, {"--changed", "--connections=1"});
    EXPECT_EQ(dropped.status, 1);
    EXPECT_NE(dropped.err.find("AsyncError: "), std::string::npos) << dropped.err;
    EXPECT_TRUE(ServerFile(server, "www/a.htm") == "the old page");

    Outcome again = Upload(site, {"--changed", "--connections=1"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ServerFile(server, "www/a.htm") == fresh);
    EXPECT_EQ(ServerFiles(server.root() / "www"), std::vector<std::string>{"a.htm"});
    EXPECT_EQ(server.count("<- RNTO a.htm"), 2);
    ::unsetenv("GAVLIN_RETRY_DELAY_MS");
}

// A server that refuses renames still gets every file, directly, after one warning.
TEST(UploadCommand, ARefusedRenameFallsBackToDirectStores) {
    FtpTestServer server(FtpTestServer::Options{"", -1, -1, true});
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "a");
    WritePage(site, "b.htm", "b");
    WritePage(site, "c.htm", "c");
    Outcome r = Upload(site, {"--connections=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto warnings = Lines(r.err);
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    EXPECT_NE(warnings[0].find("refused to rename"), std::string::npos) << warnings[0];
    EXPECT_EQ(ServerFiles(server.root() / "www"), (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "b");
    EXPECT_EQ(server.count("<- RNFR"), 1);
    EXPECT_EQ(Lines(r.out).back(), Summary(3, 0));
}

// The files are shared among several log-ons; the manifest still records each
// file, so a following --changed finds nothing to send.
TEST(UploadCommand, SeveralConnectionsShareTheFiles) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    for (int i = 0; i < 24; ++i) WritePage(site, "p" + std::to_string(i) + ".htm", std::string(1000 + i, 'a' + i % 26));
    Outcome r = Upload(site, {"--connections=4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(server.count("<- USER"), 4);
    EXPECT_EQ(server.count("<- QUIT"), 4);
    auto lines = Lines(r.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Putting ", 0) == 0; }), 24);
    EXPECT_EQ(lines.back(), Summary(24, 0));
    for (int i = 0; i < 24; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        EXPECT_EQ(ServerFile(server, "www/" + name), ReadWholeFile(site / ("HTML/" + name))) << name;
    }
    const int stors = server.count("<- STOR");
    Outcome idle = Upload(site, {"--changed"});
    EXPECT_EQ(idle.status, 0) << idle.err;
    EXPECT_EQ(server.count("<- STOR"), stors);
    EXPECT_EQ(Lines(idle.out).back(), Summary(0, 0));
}

// --verify lists the server directory once and restores what was deleted or
// cut there, without sending the pages that are whole.
TEST(UploadCommand, VerifyRestoresPagesDeletedOrCutOnTheServer) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "page a");
    WritePage(site, "b.htm", "page b, long");
    WritePage(site, "c.htm", "page c");
    ASSERT_EQ(Upload(site).status, 0);
    fs::remove(server.root() / "www/a.htm");
    WriteWholeFile(server.root() / "www/b.htm", "page b");

    int stors = server.count("<- STOR");
    ASSERT_EQ(UploadChanged(site).status, 0);
    EXPECT_EQ(server.count("<- STOR"), stors);  // the manifest alone knows nothing of it

    Outcome r = Upload(site, {"--changed", "--verify"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(server.count("<- STOR"), stors + 2);
    EXPECT_EQ(ServerFile(server, "www/a.htm"), "page a");
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "page b, long");
    EXPECT_EQ(Lines(r.out).back(), Summary(2, 0));
}

// Moving the site's folder keeps what the manifest knows: the next --changed
// sends nothing new and still deletes the pages gone meanwhile.
TEST(UploadCommand, TheManifestFollowsTheSiteWhenItsFolderMoves) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir place;
    const fs::path before = place / "site", after = place / "moved";
    fs::create_directory(before);
    PointAt(before, server);
    WriteWholeFile(before / "HTML/a.htm", "a");
    WriteWholeFile(before / "HTML/closed.htm", "closed");
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("upload", before, out, err, {{}, {}, 0}), 0) << err.str();
    fs::rename(before, after);
    fs::remove(after / "HTML/closed.htm");
    const int stors = server.count("<- STOR");
    std::ostringstream out2, err2;
    ASSERT_EQ(RunCommand("upload", after, out2, err2, {{}, {"--changed"}, 0}), 0) << err2.str();
    EXPECT_EQ(server.count("<- STOR"), stors);
    EXPECT_FALSE(fs::exists(server.root() / "www/closed.htm"));
    EXPECT_EQ(Lines(out2.str()).back(), Summary(0, 1));
}

// Only the site leaves the machine: a symbolic link in HTML/ (to config.dat,
// which holds every password; to a folder outside) is never followed, in a
// plain upload or in one of changed files, and never deleted on the server.
TEST(UploadCommand, SymbolicLinksInHtmlAreNeverSent) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "page");
    fs::create_symlink(site / "config.dat", site / "HTML/config.htm");
    fs::create_symlink("../config.dat", site / "HTML/relative.htm");
    fs::create_directory(site / "outside");
    site.write("outside/secret.htm", "secret");
    fs::create_directory_symlink(site / "outside", site / "HTML/linked");
    const std::string config = ReadWholeFile(site / "config.dat");

    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "--changed" : "plain");
        site.write("HTML/a.htm", changed ? "page, changed" : "page");
        Outcome r = UploadChanged(site, changed);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out),
                  (std::vector<std::string>{"Connecting...", "Changing directory...",
                                            "Putting " + (site / "HTML/a.htm").string(), "Idle...", Summary(1, 0)}));
        EXPECT_EQ(ServerFiles(server.root() / "www"), (std::vector<std::string>{"a.htm"}));
        EXPECT_EQ(ServerFile(server, "www/a.htm"), changed ? "page, changed" : "page");
        EXPECT_EQ(server.count("<- STOR"), changed ? 2 : 1);
        EXPECT_EQ(server.count("<- DELE"), 0);
    }
    EXPECT_EQ(ReadWholeFile(site / "config.dat"), config);
    EXPECT_TRUE(fs::is_symlink(site / "HTML/config.htm"));
}
