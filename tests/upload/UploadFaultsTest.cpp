// What an upload meets on the way, against the real FTP server: pages the
// server refuses, a server that is busy or drops the link for a moment,
// files left by an upload that was cut off, a local folder that cannot be
// read, and a stop by a signal (the program itself, as a user runs it).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "UploadFixture.h"
#include "cli/SettingsCheck.h"
#include "support/LoopbackPort.h"
#include "support/StopChild.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
    for (const auto& line : Lines(text))
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

std::vector<std::string> ServerFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Back-offs of a few milliseconds: the tests wait for the tries, not the pauses.
struct QuickRetries {
    QuickRetries() { ::setenv("GAVLIN_RETRY_DELAY_MS", "20", 1); }
    ~QuickRetries() { ::unsetenv("GAVLIN_RETRY_DELAY_MS"); }
};

// The gavlin program in a process of its own, optionally under a prefix (strace).
class Program {
public:
    Program(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& prefix = {})
        : out_(dir.parent_path() / (dir.filename().string() + ".out")),
          err_(dir.parent_path() / (dir.filename().string() + ".err")) {
        const char* bin = std::getenv("GAVLIN_BINARY_DIR");
        std::vector<std::string> all = prefix;
        all.push_back(std::string(bin ? bin : "build") + "/gavlin");
        all.insert(all.end(), {"--dir", dir.string()});
        all.insert(all.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (!prefix.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Exit status (128 + N after signal N); -1 when it had to be killed after 60 seconds.
    Outcome wait() {
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                waited_ = true;
                return {-1, ReadWholeFile(out_), ReadWholeFile(err_)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        waited_ = true;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return {code, ReadWholeFile(out_), ReadWholeFile(err_)};
    }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

// pure-ftpd on 127.0.0.1 with one virtual user, mapped to "nobody", whose
// home is root(); it needs root to start.
class PureFtpd {
public:
    static constexpr uid_t kNobody = 65534;
    // extra: more options, such as "-x" (no file names that begin with a dot).
    explicit PureFtpd(std::vector<std::string> extra = {}) : port_(UnusedLoopbackPort()) {
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::create_directory(root());
        if (::chown(root().c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
        // SHA-512 crypt: pure-pw's own default (argon2) costs seconds a log-on.
        const std::string passwd = (dir_ / "passwd").string(), pdb = (dir_ / "pdb").string();
        const std::string make = "printf 'gavlin:%s:65534:65534::" + root().string() +
                                 "/./::::::::::::\\n' \"$(openssl passwd -6 -salt gavlintest secret)\" > " + passwd +
                                 " && pure-pw mkdb " + pdb + " -f " + passwd;
        if (std::system(make.c_str()) != 0) throw std::runtime_error("pure-pw mkdb failed");
        // -E: no anonymous log-on; -A: the user stays in its home; -H: no name look-ups; -u 1: nobody may log on.
        std::vector<std::string> args = {
            "pure-ftpd", "-S", "127.0.0.1," + std::to_string(port_), "-l", "puredb:" + pdb, "-E", "-A", "-H", "-4",
            "-u",        "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !Accepts(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Accepts()) throw std::runtime_error("pure-ftpd did not start");
    }
    ~PureFtpd() { StopChild(pid_); }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path root() const { return dir_ / "root"; }

private:
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    TempDir dir_;
    int port_;
    pid_t pid_ = -1;
};

}  // namespace

// One page the server will not take is set aside for this upload only: the
// others arrive, with one connection (the window's way) as with several; the
// end names the page with the server's words and the status is 1; the next
// upload of changed files tries that page again, and only that page.
TEST(UploadFaults, ARefusedPageIsSetAsideAndTriedAgainNextTime) {
    QuickRetries quick;
    for (const char* connections : {"--connections=1", "--connections=4"}) {
        SCOPED_TRACE(connections);
        FtpTestServer server;
        fs::create_directory(server.root() / "www");
        // A folder where the page should go: the server refuses to store or rename onto it.
        fs::create_directory(server.root() / "www/b.htm");
        TempDir site;
        PointAt(site.path(), server);
        for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "f.htm"})
            WritePage(site, name, std::string("page ") + name);

        Outcome r = Upload(site, {connections});
        EXPECT_EQ(r.status, 1) << r.err;
        const auto errors = Lines(r.err);
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0].rfind("Refused by the server: b.htm: 550 ", 0), 0u) << errors[0];
        EXPECT_EQ(Lines(r.out).back(), "upload: 5 sent, 0 deleted, 1 refused");
        for (const char* name : {"a.htm", "c.htm", "d.htm", "e.htm", "f.htm"})
            EXPECT_EQ(ServerFile(server, std::string("www/") + name), std::string("page ") + name) << name;
        // Nothing of the refused page is left behind.
        EXPECT_EQ(ServerFiles(server.root() / "www"),
                  (std::vector<std::string>{"a.htm", "b.htm", "c.htm", "d.htm", "e.htm", "f.htm"}));
        EXPECT_TRUE(fs::is_directory(server.root() / "www/b.htm"));

        // The next run of changed files tries the refused page, and only it.
        int stors = server.count("<- STOR");
        r = Upload(site, {"--changed", connections});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(server.count("<- STOR") - stors, 2) << "under its temporary name, then directly";
        EXPECT_EQ(server.count("<- STOR .gavlin-b.htm.part"), 2);

        // Once the host lets it, it arrives.
        fs::remove(server.root() / "www/b.htm");
        stors = server.count("<- STOR");
        r = Upload(site, {"--changed", connections});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(server.count("<- STOR") - stors, 1);
        EXPECT_EQ(ServerFile(server, "www/b.htm"), "page b.htm");
        EXPECT_EQ(Lines(r.out).back(), "upload: 1 sent, 0 deleted");
    }
}

// The same with pure-ftpd and a page that belongs to another user in a
// shared folder (sticky, as /tmp): the server refuses both the rename over
// it and storing it, in its own words; the other pages arrive.
TEST(UploadFaults, APageOfAnotherUserAtPureFtpd) {
    if (::geteuid() != 0) GTEST_SKIP() << "pure-ftpd needs root to start";
    if (std::system("command -v pure-ftpd >/dev/null") != 0) GTEST_SKIP() << "pure-ftpd is not installed";
    PureFtpd server;
    const fs::path www = server.root() / "www";
    fs::create_directory(www);
    fs::permissions(www, fs::perms(01777));
    WriteWholeFile(www / "b.htm", "theirs");
    fs::permissions(www / "b.htm", fs::perms(0444));
    TempDir site;
    SetFtpConfig(site.path(), server.hostPort(), "gavlin", "secret", "www");
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) WritePage(site, name, std::string("page ") + name);

    struct Run {
        const char* option;
        const char* summary;
    } runs[] = {
        {"--connections=1", "upload: 2 sent, 0 deleted, 1 refused"},
        // The next run of changed files tries the refused page again, and only it.
        {"--changed", "upload: 0 sent, 0 deleted, 1 refused"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.option);
        Outcome r = Upload(site, {run.option});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "Refused by the server: b.htm: 553 Can't open that file: Permission denied\n");
        EXPECT_EQ(Lines(r.out).back(), run.summary);
        EXPECT_EQ(ReadWholeFile(www / "a.htm"), "page a.htm");
        EXPECT_EQ(ReadWholeFile(www / "c.htm"), "page c.htm");
        EXPECT_EQ(ReadWholeFile(www / "b.htm"), "theirs");
        EXPECT_EQ(ServerFiles(www), (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
    }
}

// A host that forbids names beginning with a dot refuses every temporary
// name: the pages then go up directly under their names, after one warning,
// rather than all being set aside.
TEST(UploadFaults, AServerThatRefusesHiddenNamesGetsThePagesDirectly) {
    if (::geteuid() != 0) GTEST_SKIP() << "pure-ftpd needs root to start";
    if (std::system("command -v pure-ftpd >/dev/null") != 0) GTEST_SKIP() << "pure-ftpd is not installed";
    PureFtpd server({"-x"});
    const fs::path www = server.root() / "www";
    fs::create_directory(www);
    if (::chown(www.c_str(), PureFtpd::kNobody, PureFtpd::kNobody) != 0) FAIL() << "chown";
    TempDir site;
    SetFtpConfig(site.path(), server.hostPort(), "gavlin", "secret", "www");
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) WritePage(site, name, std::string("page ") + name);
    Outcome r = Upload(site, {"--connections=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto warnings = Lines(r.err);
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    EXPECT_NE(warnings[0].find("553 Prohibited file name: .gavlin-"), std::string::npos) << warnings[0];
    EXPECT_EQ(Lines(r.out).back(), "upload: 3 sent, 0 deleted");
    EXPECT_EQ(ServerFiles(www), (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
    EXPECT_EQ(ReadWholeFile(www / "b.htm"), "page b.htm");
}

// A server that is busy for a moment ("421") or a link that drops: the upload
// tries again after a pause, a few times, before it gives up on the file.
TEST(UploadFaults, PassingFailuresAreTriedAgainAFewTimes) {
    QuickRetries quick;
    struct Case {
        const char* what;
        FtpTestServer::Options server;
        int status;
        const char* said;   // in the retry notice, and in the error when the tries run out
        const char* tried;  // the command each try sends
    } cases[] = {
        {"421 to the log-on", {.busyLogOns = 1}, 0, "421 Too many connections, try again later.", "<- PASS"},
        {"421 to the STOR", {.busyStores = 1}, 0, "421 Too many connections, try again later.", "<- STOR"},
        {"the link drops during the transfer", {.dropAfter = 0}, 0, "the server closed the connection", "<- STOR"},
        {"the link drops on every try",
         {.dropAfter = 0, .dropTimes = 4},
         1,
         "the server closed the connection",
         "<- STOR"},
        {"busy on every try", {.busyLogOns = 4}, 1, "421 Too many connections, try again later.", "<- PASS"},
    };
    const std::string page(256 << 10, 'p');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpTestServer server(c.server);
        fs::create_directory(server.root() / "www");
        TempDir site;
        PointAt(site.path(), server);
        WritePage(site, "a.htm", page);
        Outcome r = Upload(site, {"--connections=1"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(HasLineStarting(r.out, "Trying again in ")) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(ServerFile(server, "www/a.htm") == page);
            EXPECT_EQ(ServerFiles(server.root() / "www"), std::vector<std::string>{"a.htm"});
        } else {
            // Three more tries, then the failure stands, in the server's words.
            EXPECT_EQ(server.count(c.tried), 4);
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(server.root() / "www/a.htm"));
        }
    }
}

// A transfer that stands still is a time-out: tried again like a dropped
// link, and at the end the error says how long the server kept silent.
TEST(UploadFaults, ATransferThatStandsStillIsTriedAgain) {
    QuickRetries quick;
    FtpTestServer server(FtpTestServer::Options{.stallAfter = 0});
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", std::string(64 << 10, 'p'));
    UploadSettings s{server.hostPort(), FtpTestServer::kUser, FtpTestServer::kPassword, "www",
                     LocalFilesPattern(site.path())};
    UploadOptions options;
    std::vector<std::string> status;
    UploadRun run(
        site.path(), s, options, [&](const std::string& text) { status.push_back(text); }, FtpTimeouts{2, 2, 2});
    const std::atomic<bool> never{false};
    for (run.Advance(); run.state() != UploadRun::State::Done; run.Advance()) run.Perform(never);
    ASSERT_TRUE(run.failed());
    EXPECT_EQ(run.error(), "AsyncError: " + server.hostPort() + ": sending a.htm: no answer for 2 seconds");
    EXPECT_EQ(server.count("<- STOR"), 4);
    EXPECT_EQ(std::count_if(status.begin(), status.end(),
                            [](const std::string& line) { return line.rfind("Trying again in ", 0) == 0; }),
              3);
    EXPECT_FALSE(fs::exists(server.root() / "www/a.htm"));
}

// Temporary files of an upload that was cut off (".gavlin-NAME.part") are
// removed by the next upload in the folder it uploads to; no other name is
// touched, nor any other folder.
TEST(UploadFaults, LeftoverPartFilesAreRemovedByTheNextUpload) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "a");
    ASSERT_EQ(Upload(site).status, 0);

    struct Leftover {
        const char* name;
        bool removed;
    } names[] = {
        {".gavlin-a.htm.part", true},      {".gavlin-gone.htm.part", true}, {".gavlin-.gavlin-check.part", true},
        {".gavlin-notes.txt", false},      {"gavlin-a.htm.part", false},    {"a.htm.part", false},
        {".gavlin-a.htm.part.bak", false}, {".GAVLIN-A.HTM.PART", false},
    };
    for (const auto& n : names) WriteWholeFile(server.root() / "www" / n.name, "left");
    fs::create_directory(server.root() / "www/.gavlin-folder.part");
    WriteWholeFile(server.root() / ".gavlin-a.htm.part", "another folder");

    // Nothing changed: the clean-up alone.
    Outcome r = Upload(site, {"--changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& n : names) EXPECT_EQ(fs::exists(server.root() / "www" / n.name), !n.removed) << n.name;
    EXPECT_TRUE(HasLineStarting(r.out, "Deleting .gavlin-gone.htm.part")) << r.out;
    EXPECT_TRUE(fs::is_directory(server.root() / "www/.gavlin-folder.part"));
    EXPECT_EQ(ServerFile(server, ".gavlin-a.htm.part"), "another folder");
    EXPECT_EQ(ServerFile(server, "www/a.htm"), "a");
    EXPECT_EQ(Lines(r.out).back(), "upload: 0 sent, 0 deleted");
}

// A local folder that cannot be read must never look like a smaller site:
// with --changed, every page the short list lacked would be deleted on the
// server. The upload fails before it logs on, naming what could not be read.
// The tests run as root, for whom no permission bit makes a file unreadable,
// so strace makes the system calls fail as a bad disk or a foreign file would.
TEST(UploadFaults, AFolderOrPageThatCannotBeReadDeletesNothing) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir place;
    const fs::path site = place / "site";
    fs::create_directory(site);
    PointAt(site, server);
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) WriteWholeFile(site / "HTML" / name, name);
    std::ostringstream out, err;
    ASSERT_EQ(RunCommand("upload", site, out, err, {{}, {}, 0}), 0) << err.str();
    WriteWholeFile(site / "HTML/a.htm", "a, changed");

    struct Case {
        const char* what;
        fs::path path;
        std::string calls, failure;
        std::string names;  // what the error names
    } cases[] = {
        {"the folder's listing fails", site / "HTML", "getdents64", "EIO", (site / "HTML").string()},
        {"a page cannot be read", site / "HTML/b.htm", "openat", "EACCES", (site / "HTML/b.htm").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int users = server.count("<- USER");
        Program p(site, {"upload", "--changed"},
                  {"strace", "-qq", "-f", "-o", "/dev/null", "-P", c.path.string(), "-e", "trace=" + c.calls, "-e",
                   "inject=" + c.calls + ":error=" + c.failure});
        Outcome r = p.wait();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_EQ(server.count("<- USER"), users);
        EXPECT_EQ(server.count("<- DELE"), 0);
        EXPECT_EQ(ServerFiles(server.root() / "www"), (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
    }
    // Read as it should be, the same upload sends the changed page and deletes nothing.
    Program p(site, {"upload", "--changed"});
    Outcome r = p.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ServerFile(server, "www/a.htm"), "a, changed");
    EXPECT_EQ(server.count("<- DELE"), 0);
}

// SIGINT, SIGTERM or SIGHUP in the middle of a page: the transfer is
// abandoned at once, the page on the server keeps its old content (the part
// sent is never renamed over it), the summary goes to gavlin.log and the
// status is 128 + the signal.
TEST(UploadFaults, ASignalStopsTheUploadPolitely) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // The second upload's data stops being read: it stands still half-way.
        FtpTestServer server(FtpTestServer::Options{.stallAfter = 1});
        fs::create_directory(server.root() / "www");
        TempDir place;
        const fs::path site = place / "site";
        fs::create_directory(site);
        PointAt(site, server);
        WriteWholeFile(site / "HTML/big.htm", "the old page");
        std::ostringstream out, err;
        ASSERT_EQ(RunCommand("upload", site, out, err, {{}, {}, 0}), 0) << err.str();
        WriteWholeFile(site / "HTML/big.htm", std::string(16 << 20, 'n'));

        Program p(site, {"upload", "--changed", "--connections=1"});
        for (int i = 0; i < 500 && server.count("<- STOR .gavlin-big.htm.part") < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(server.count("<- STOR .gavlin-big.htm.part"), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto sent = std::chrono::steady_clock::now();
        ::kill(p.pid(), sig);
        Outcome r = p.wait();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
        EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
        EXPECT_NE(r.err.find("Stopped by signal " + std::to_string(sig)), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("AsyncError"), std::string::npos) << r.err;
        EXPECT_EQ(ServerFile(server, "www/big.htm"), "the old page");
        EXPECT_EQ(server.count("<- RNTO big.htm"), 1);
        const std::string log = ReadWholeFile(site / "gavlin.log");
        EXPECT_NE(log.find("upload: 0 sent, 0 deleted; stopped by signal " + std::to_string(sig)), std::string::npos)
            << log;
    }
}

// config check does in the server directory what an upload will do, with a
// small file of its own, and says what to ask of a host that refuses.
TEST(UploadFaults, ConfigCheckWritesRenamesAndDeletesATestFile) {
    struct Case {
        const char* what;
        FtpTestServer::Options server;
        bool works;
        const char* says;
    } cases[] = {
        {"a server that allows it", {}, true, "wrote, renamed and deleted a test file (.gavlin-check)"},
        {"a server that refuses renames", {.noRename = true}, false, "refuses to rename them"},
        {"a server that refuses the file",
         {.refuse = {".gavlin-.gavlin-check.part"}},
         false,
         "refuses to store files in www"},
        {"a server that refuses it as a page", {.refuse = {".gavlin-check"}}, false, "refuses to rename them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpTestServer server(c.server);
        fs::create_directory(server.root() / "www");
        TempDir site;
        PointAt(site.path(), server);
        const auto checks = CheckSettings(site.path());
        const auto& ftp = checks.back();
        EXPECT_EQ(ftp.outcome, c.works ? ServerCheck::Outcome::Works : ServerCheck::Outcome::Fails) << ftp.line;
        EXPECT_NE(ftp.line.find(c.says), std::string::npos) << ftp.line;
        if (!c.works) {
            EXPECT_NE(ftp.line.find(": 550 "), std::string::npos) << ftp.line;
        }
        // Nothing of the check stays on the server.
        EXPECT_EQ(ServerFiles(server.root() / "www"), std::vector<std::string>{});
    }
}
