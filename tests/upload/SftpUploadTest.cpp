// The upload over SFTP against a real sshd on 127.0.0.1, with HOME pointed at
// a test folder that holds the user's key and known_hosts.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "UploadFixture.h"
#include "cli/Cli.h"
#include "servers/sshd_test_server.h"
#include "store/Settings.h"
#include "support/StopChild.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

// HOME for the test's duration: a folder with .ssh/id_ed25519 (or no key).
class TestHome {
public:
    explicit TestHome(bool withKey = true) : old_(std::getenv("HOME") ? std::getenv("HOME") : "") {
        fs::create_directories(ssh());
        if (withKey) RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + (ssh() / "id_ed25519").string() + "'");
        ::setenv("HOME", folder_.path().c_str(), 1);
    }
    ~TestHome() { ::setenv("HOME", old_.c_str(), 1); }
    fs::path ssh() const { return folder_.path() / ".ssh"; }
    void knownHosts(const std::string& text) const { WriteWholeFile(ssh() / "known_hosts", text); }

private:
    TempDir folder_;
    std::string old_;
};

// A system account with a password for the test's duration (root only); removed
// again also when the test fails.
class SystemUser {
public:
    SystemUser() : name_("gavlintest" + std::to_string(::getpid())) {
        RunOrThrow("useradd -M -N -s /usr/sbin/nologin -d /nonexistent " + name_);
        try {
            RunOrThrow("echo '" + name_ + ":" + password() + "' | chpasswd");
        } catch (...) {
            Remove();
            throw;
        }
    }
    ~SystemUser() { Remove(); }
    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;
    const std::string& name() const { return name_; }
    static std::string password() { return "Gavlin test 1"; }
    uid_t uid() const {
        const passwd* pw = ::getpwnam(name_.c_str());
        return pw ? pw->pw_uid : static_cast<uid_t>(-1);
    }

private:
    void Remove() const {
        if (std::system(("userdel " + name_ + " 2>/dev/null").c_str()) != 0)
            ADD_FAILURE() << "could not remove the test user " << name_;
    }
    std::string name_;
};

}  // namespace

// A password logs on (sshd checks it against a system account made for the
// test); a wrong one is refused, and nothing is sent.
TEST(SftpUpload, PasswordLogOn) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    if (::geteuid() != 0) GTEST_SKIP() << "a password log-on needs a system user with a password; only root makes one";
    if (::access("/usr/sbin/useradd", X_OK) != 0 || ::access("/usr/sbin/chpasswd", X_OK) != 0)
        GTEST_SKIP() << "useradd or chpasswd is missing (Debian passwd)";
    SystemUser user;
    SshdTestServer server(true);
    TestHome home;
    home.knownHosts(server.knownHostsLine());
    // The user's folder, reachable through the test's folders.
    const fs::path www = server.root() / "www";
    fs::create_directory(www);
    for (fs::path p = www; p != p.root_path() && p != fs::temp_directory_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(::chown(www.c_str(), user.uid(), static_cast<gid_t>(-1)), 0);

    TempDir site;
    SetFtpConfig(site.path(), "sftp://" + server.hostPort(), user.name(), "wrong", www.string());
    WritePage(site, "a.htm", "page a");
    Outcome r = Upload(site);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("AsyncError: Login denied", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(www / "a.htm"));

    SetFtpConfig(site.path(), "sftp://" + server.hostPort(), user.name(), SystemUser::password(), www.string());
    r = Upload(site);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(www / "a.htm"), "page a");
    // Written by the user who logged on.
    struct stat st {};
    ASSERT_EQ(::stat((www / "a.htm").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid());
}

TEST(SftpUpload, KeyLogOnChangedPagesAndDeletions) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    SshdTestServer server;
    TestHome home;
    server.Authorize(home.ssh() / "id_ed25519.pub");
    home.knownHosts(server.knownHostsLine());
    fs::create_directory(server.root() / "www");

    TempDir site;
    // A blank password: the key logs on.
    SetFtpConfig(site.path(), "sftp://" + server.hostPort(), SshdTestServer::User(), "",
                 (server.root() / "www").string());
    WritePage(site, "a.htm", "page a");
    WritePage(site, "b b.htm", "page b");
    Outcome r = Upload(site, {"--changed"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(server.root() / "www/a.htm"), "page a");
    EXPECT_EQ(ReadWholeFile(server.root() / "www/b b.htm"), "page b");

    // A changed page replaces the old one; a page gone here goes there; a
    // page cut on the server is restored by --verify.
    WritePage(site, "a.htm", "page a, changed");
    fs::remove(site / "HTML/b b.htm");
    WritePage(site, "c.htm", "page c");
    r = Upload(site, {"--changed"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(server.root() / "www/a.htm"), "page a, changed");
    EXPECT_FALSE(fs::exists(server.root() / "www/b b.htm"));
    WriteWholeFile(server.root() / "www/c.htm", "page");
    r = Upload(site, {"--changed", "--verify"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(server.root() / "www/c.htm"), "page c");
    EXPECT_EQ(r.out.substr(r.out.rfind("upload:")), "upload: 1 sent, 0 deleted\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(server.root() / "www")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.htm", "c.htm"}));
}

// A picture goes into the folder "pictures" of the server directory, made on
// the first upload, and is deleted there when it is gone here.
TEST(SftpUpload, PicturesGoIntoTheirFolderAndAreDeletedThere) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    SshdTestServer server;
    TestHome home;
    server.Authorize(home.ssh() / "id_ed25519.pub");
    home.knownHosts(server.knownHostsLine());
    fs::create_directory(server.root() / "www");
    TempDir site;
    SetFtpConfig(site.path(), "sftp://" + server.hostPort(), SshdTestServer::User(), "",
                 (server.root() / "www").string());
    WritePage(site, "abcdefgh.htm", "page");
    fs::create_directories(site / "HTML/pictures");
    site.write("HTML/pictures/abcdefgh.jpg", "picture");
    Outcome r = Upload(site, {"--changed"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(server.root() / "www/pictures/abcdefgh.jpg"), "picture");
    site.write("HTML/pictures/abcdefgh.jpg", "new picture");
    r = Upload(site, {"--changed"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(server.root() / "www/pictures/abcdefgh.jpg"), "new picture");
    fs::remove(site / "HTML/pictures/abcdefgh.jpg");
    r = Upload(site, {"--changed"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(server.root() / "www/pictures/abcdefgh.jpg"));
    EXPECT_TRUE(fs::is_empty(server.root() / "www/pictures"));
}

// An unknown or changed server key is refused with a message that says how to
// accept it; nothing is sent.
TEST(SftpUpload, UnknownOrChangedHostKeysAreRefused) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    SshdTestServer server;
    TestHome home;
    server.Authorize(home.ssh() / "id_ed25519.pub");
    fs::create_directory(server.root() / "www");
    TempDir site;
    SetFtpConfig(site.path(), "sftp://" + server.hostPort(), SshdTestServer::User(), "",
                 (server.root() / "www").string());
    WritePage(site, "a.htm", "page a");

    // Another server's key recorded for this one.
    TempDir other;
    RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + (other / "key").string() + "'");
    std::istringstream otherKey(ReadWholeFile(other / "key.pub"));
    std::string type, data;
    otherKey >> type >> data;
    struct Case {
        const char* what;
        std::string knownHosts;
        const char* says;
    } cases[] = {
        {"unknown", "", "is not in ~/.ssh/known_hosts"},
        {"changed", "[127.0.0.1]:" + std::to_string(server.port()) + " " + type + " " + data + "\n",
         "is not the one recorded"},
    };
    for (const auto& c : cases) {
        home.knownHosts(c.knownHosts);
        Outcome r = Upload(site);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("ssh-keyscan -p " + std::to_string(server.port()) + " 127.0.0.1"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(server.root() / "www/a.htm")) << c.what;
    }
}

namespace {

// An ssh-agent on a socket of its own, as SSH_AUTH_SOCK for its lifetime.
class TestAgent {
public:
    TestAgent() : socket_((folder_.path() / "agent").string()) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("ssh-agent", "ssh-agent", "-D", "-a", socket_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i) ::usleep(20000);
        ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
    }
    ~TestAgent() {
        ::unsetenv("SSH_AUTH_SOCK");
        StopChild(pid_);
    }
    void Add(const fs::path& key) const { RunOrThrow("ssh-add -q '" + key.string() + "' 2>/dev/null"); }

private:
    TempDir folder_;
    std::string socket_;
    pid_t pid_ = -1;
};

// A key made for a case: the private file at path, its public half authorized.
fs::path MakeKey(const SshdTestServer& server, const fs::path& path, const std::string& type,
                 const std::string& passphrase = "") {
    fs::create_directories(path.parent_path());
    RunOrThrow("ssh-keygen -q -t " + type + " -N '" + passphrase + "' -f '" + path.string() + "'");
    server.Authorize(path.string() + ".pub");
    return path;
}

void FtpSettings(const TempDir& site, const std::string& text) {
    Settings::Parse(text).save(site.path());
}

}  // namespace

// Each kind of key, and each place people keep one: a file under ~/.ssh, the
// agent alone, a passphrase given as the password or by a password command,
// a Host alias in ~/.ssh/config that names the host, port, user and key; a
// hashed known_hosts that holds only the server's RSA key.
TEST(SftpUpload, KeysOfEachKindWhereverTheyAreKept) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    ::unsetenv("SSH_AUTH_SOCK");
    SshdTestServer server;
    const std::string port = std::to_string(server.port());
    enum class Held { File, Agent, Config };
    struct Case {
        const char* what;
        const char* type;
        const char* file;  // under ~/.ssh
        Held held;
        std::string passphrase, password, settings;
        bool rsaHostKeyHashed;
    } cases[] = {
        {"rsa", "rsa", "id_rsa", Held::File, "", "", "", false},
        {"ecdsa", "ecdsa", "id_ecdsa", Held::File, "", "", "", false},
        {"ed25519, RSA host key hashed", "ed25519", "id_ed25519", Held::File, "", "", "", true},
        {"agent only", "ed25519", "agent_key", Held::Agent, "", "", "", false},
        {"passphrase as the password", "ecdsa", "id_ecdsa", Held::File, "open sesame", "open sesame", "", false},
        {"passphrase from a command", "rsa", "id_rsa", Held::File, "open sesame", "",
         "[ftp]\npassword-from = command\npassword-command = echo open sesame\n", true},
        {"config alias", "ed25519", "shop_key", Held::Config, "", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home(false);
        const fs::path key = MakeKey(server, home.ssh() / c.file, c.type, c.passphrase);
        std::string known = server.knownHostsLine(c.rsaHostKeyHashed);
        home.knownHosts(known);
        if (c.rsaHostKeyHashed)
            RunOrThrow("ssh-keygen -q -H -f '" + (home.ssh() / "known_hosts").string() + "' 2>/dev/null");
        std::unique_ptr<TestAgent> agent;
        if (c.held == Held::Agent) {
            agent = std::make_unique<TestAgent>();
            agent->Add(key);
            fs::remove(key);
        }
        std::string host = "sftp://" + server.hostPort(), user = SshdTestServer::User();
        if (c.held == Held::Config) {
            WriteWholeFile(home.ssh() / "config", "Host shop\n  HostName 127.0.0.1\n  Port " + port + "\n  User " +
                                                      user + "\n  IdentityFile " + key.string() + "\n");
            host = "sftp://shop";
            user.clear();
        }
        const std::string folder = std::string("www-") + c.file + (c.rsaHostKeyHashed ? "-h" : "");
        fs::create_directory(server.root() / folder);
        TempDir site;
        SetFtpConfig(site.path(), host, user, c.password, folder);
        if (!c.settings.empty()) FtpSettings(site, c.settings);
        WritePage(site, "a.htm", std::string("page a, ") + c.what);
        const Outcome r = Upload(site);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(ReadWholeFile(server.root() / folder / "a.htm"), std::string("page a, ") + c.what);
    }
}

// A key that needs its passphrase and does not get it: refused, with what to do.
TEST(SftpUpload, AKeyWithoutItsPassphraseSaysWhatItNeeds) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    ::unsetenv("SSH_AUTH_SOCK");
    SshdTestServer server;
    TestHome home(false);
    MakeKey(server, home.ssh() / "id_ed25519", "ed25519", "open sesame");
    home.knownHosts(server.knownHostsLine());
    fs::create_directory(server.root() / "www");
    struct Case {
        const char* what;
        const char* password;
        const char* says;
    } cases[] = {
        {"none given", "", "needs its passphrase: add the key to ssh-agent"},
        {"a wrong one", "not it", "Login denied"},
    };
    for (const auto& c : cases) {
        TempDir site;
        SetFtpConfig(site.path(), "sftp://" + server.hostPort(), SshdTestServer::User(), c.password, "www");
        WritePage(site, "a.htm", "page a");
        const Outcome r = Upload(site);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err.rfind("AsyncError: Login denied", 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(server.root() / "www/a.htm")) << c.what;
    }
}

// The server directory relative to the log-on directory, under "~/", or
// absolute: pages replace the old ones whole (no part file stays), and a page
// gone here is deleted there.
TEST(SftpUpload, RelativeHomeAndAbsoluteDirectories) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    ::unsetenv("SSH_AUTH_SOCK");
    SshdTestServer server;
    TestHome home;
    server.Authorize(home.ssh() / "id_ed25519.pub");
    home.knownHosts(server.knownHostsLine());
    struct Case {
        std::string directory;
        fs::path there;
    } cases[] = {
        {"relative", server.root() / "relative"},
        {"~/home/pages", server.root() / "home/pages"},
        {(server.root() / "absolute").string(), server.root() / "absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        fs::create_directories(c.there);
        TempDir site;
        SetFtpConfig(site.path(), "sftp://" + server.hostPort(), SshdTestServer::User(), "", c.directory);
        WritePage(site, "a.htm", "page a");
        WritePage(site, "b.htm", "page b");
        Outcome r = Upload(site, {"--changed"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        WritePage(site, "a.htm", "page a, changed");
        fs::remove(site / "HTML/b.htm");
        r = Upload(site, {"--changed"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(c.there)) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"a.htm"});
        EXPECT_EQ(ReadWholeFile(c.there / "a.htm"), "page a, changed");
    }
}

// config check writes, renames and deletes a small file where the pages go,
// and says which of the three the server refuses. A directory in the way of
// a name stops even root.
TEST(SftpUpload, ConfigCheckWritesRenamesAndDeletes) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    ::unsetenv("SSH_AUTH_SOCK");
    SshdTestServer server;
    TestHome home;
    server.Authorize(home.ssh() / "id_ed25519.pub");
    home.knownHosts(server.knownHostsLine());
    struct Case {
        const char* what;
        const char* inTheWay;  // a directory made under this name, with a file in it
        const char* says;
    } cases[] = {
        {"allowed", nullptr, "wrote, renamed and deleted a test file (.gavlin-check)"},
        {"write refused", ".gavlin-.gavlin-check.part", "The server refuses to store files in "},
        {"rename refused", ".gavlin-check", "refuses to rename them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path there = server.root() / (std::string("www-") + c.what);
        fs::create_directories(there);
        if (c.inTheWay) {
            fs::create_directory(there / c.inTheWay);
            WriteWholeFile(there / c.inTheWay / "keep", "x");
        }
        TempDir site;
        SetFtpConfig(site.path(), "sftp://" + server.hostPort(), SshdTestServer::User(), "", there.string());
        RunOptions run;
        run.commandOptions = {"check"};
        std::ostringstream out, err;
        RunCommand("config", site.path(), out, err, run);
        const std::string all = out.str() + err.str();
        EXPECT_NE(all.find(c.says), std::string::npos) << all;
        if (std::string(c.what) == "write refused") {
            EXPECT_NE(all.find(".gavlin-.gavlin-check.part"), std::string::npos) << all;
        }
        // Nothing of the check stays behind.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(there)) names.push_back(e.path().filename());
        EXPECT_EQ(names, c.inTheWay ? std::vector<std::string>{c.inTheWay} : std::vector<std::string>{});
    }
}

namespace {

// Processes whose parent is this test program and whose name is ssh.
int OurSshProcesses() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string pid, comm, state, ppid;
        if (!(stat >> pid >> comm >> state >> ppid)) continue;
        if (comm == "(ssh)" && ppid == std::to_string(::getpid())) ++n;
    }
    return n;
}

}  // namespace

// Cancelling in the middle of a large file stops the transfer: the page never
// takes its name, and no ssh process of the upload is left behind.
TEST(SftpUpload, CancelEndsTheTransferAndItsSsh) {
    if (!SshdTestServer::Available()) GTEST_SKIP() << "sshd is not installed (Debian openssh-server)";
    ::unsetenv("SSH_AUTH_SOCK");
    SshdTestServer server;
    TestHome home;
    server.Authorize(home.ssh() / "id_ed25519.pub");
    home.knownHosts(server.knownHostsLine());
    fs::create_directory(server.root() / "www");
    TempDir site;
    PrepareApplicationDirectory(site.path());
    WritePage(site, "big.htm", std::string(100 * 1024 * 1024, 'x'));
    UploadSettings s{
        "sftp://" + server.hostPort(), SshdTestServer::User(), "", "www", LocalFilesPattern(site.path()), false};
    UploadRun run(site.path(), s, {}, {});
    std::atomic<bool> cancel{false};
    for (int step = 0; step < 2; ++step) {
        run.Advance();
        ASSERT_EQ(run.Perform(cancel), UploadRun::Outcome::Completed) << run.error();
    }
    run.Advance();
    ASSERT_EQ(run.state(), UploadRun::State::PutFiles);
    std::thread stopper([&] {
        while (run.client()->bytesSent() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    });
    const auto outcome = run.Perform(cancel);
    stopper.join();
    EXPECT_EQ(outcome, UploadRun::Outcome::Failed);
    EXPECT_EQ(run.error(), "AsyncError: Abandoned");
    EXPECT_FALSE(fs::exists(server.root() / "www/big.htm"));
    EXPECT_EQ(OurSshProcesses(), 0);
}
