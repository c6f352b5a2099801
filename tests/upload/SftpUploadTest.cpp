// The upload over SFTP against a real sshd on 127.0.0.1, with HOME pointed at
// a test folder that holds the user's key and known_hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "UploadFixture.h"
#include "cli/Cli.h"
#include "servers/sshd_test_server.h"
#include "upload/UploadPlan.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

// HOME for the test's duration: a folder with .ssh/id_ed25519.
class TestHome {
public:
    TestHome() : old_(std::getenv("HOME") ? std::getenv("HOME") : "") {
        fs::create_directories(ssh());
        RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + (ssh() / "id_ed25519").string() + "'");
        ::setenv("HOME", folder_.path().c_str(), 1);
    }
    ~TestHome() { ::setenv("HOME", old_.c_str(), 1); }
    fs::path ssh() const { return folder_.path() / ".ssh"; }
    void knownHosts(const std::string& text) const { WriteWholeFile(ssh() / "known_hosts", text); }

private:
    TempDir folder_;
    std::string old_;
};

}  // namespace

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
