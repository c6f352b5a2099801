// The client on its own: busy, time-outs and abandoning work at any moment.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/FtpClient.h"
#include "servers/ftp_test_server.h"
#include "store/RecordFile.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

// /proc/self/task has one entry per thread of this process, so comparing counts before and after
// shows a thread left running.
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A loopback listener that accepts connections and never says a word.
class SilentListener {
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back.
    // Connections complete in the backlog, but none is ever accepted or answered.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_;
};

// Blocks until the client's next event.
FtpEvent WaitFor(FtpClient& c) {
    return c.WaitEvent();
}

}  // namespace

TEST(FtpClient, ActionsReturnAtOnceAndABusyClientStartsNothing) {
    FtpTestServer server;
    TempDir d;
    // 4 << 20 is 4 MiB; its size on the server is checked after the upload.
    d.write("big.bin", std::string(4 << 20, 'x'));
    FtpClient c;
    c.setHost(server.hostPort());
    c.setUser("gavlin");
    c.setPassword("secret");
    ASSERT_EQ(c.Connect(), FtpClient::Start::Started);
    // Connect returns Started at once; while it runs, any other action gets Busy and starts
    // nothing.
    EXPECT_EQ(c.ChangeDir("x"), FtpClient::Start::Busy);
    EXPECT_TRUE(c.busy());
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Completed);
    EXPECT_FALSE(c.busy());
    ASSERT_EQ(c.PutFile(d / "big.bin", "big.bin"), FtpClient::Start::Started);
    EXPECT_EQ(c.PutFile(d / "big.bin", "again.bin"), FtpClient::Start::Busy);
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Completed);
    EXPECT_EQ(fs::file_size(server.root() / "big.bin"), 4u << 20);
    // The refused second PutFile never reached the server.
    EXPECT_FALSE(fs::exists(server.root() / "again.bin"));
    // A symbolic link is not sent.
    fs::create_symlink(d / "big.bin", d / "link.bin");
    ASSERT_EQ(c.PutFile(d / "link.bin", "link.bin"), FtpClient::Start::Started);
    // Starting succeeds, but the transfer of a symbolic link ends in Failed.
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Failed);
    ASSERT_EQ(c.DeleteFile("big.bin"), FtpClient::Start::Started);
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Completed);
    EXPECT_FALSE(fs::exists(server.root() / "big.bin"));
    // Deleting what is gone already is no failure; a refused deletion is.
    ASSERT_EQ(c.DeleteFile("big.bin"), FtpClient::Start::Started);
    // Deleting a name already gone ends in Completed, while a directory in place of the file makes
    // the deletion fail.
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Completed);
    fs::create_directory(server.root() / "folder.htm");
    ASSERT_EQ(c.DeleteFile("folder.htm"), FtpClient::Start::Started);
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Failed);
    ASSERT_EQ(c.Disconnect(), FtpClient::Start::Started);
    EXPECT_EQ(WaitFor(c).kind, FtpEvent::Kind::Completed);
    // One USER command across every action shows the client kept a single log-on.
    EXPECT_EQ(server.count("<- USER"), 1);
}

TEST(FtpClient, TimeOutsArriveAsErrorEvents) {
    // Each of the client's time-outs is set to 2 seconds.
    FtpTimeouts quick{2, 2, 2};
    {
        SilentListener silent;
        FtpClient c({}, quick);
        c.setHost(silent.hostPort());
        c.setUser("gavlin");
        c.setPassword("secret");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(c.Connect(), FtpClient::Start::Started);
        FtpEvent e = WaitFor(c);
        EXPECT_EQ(e.kind, FtpEvent::Kind::Failed);
        // Both time-out cases report code 28; the 30-second bound shows the wait ended through the
        // time-out, long before any default would fire.
        EXPECT_EQ(e.code, 28) << e.text;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
    {
        FtpTestServer server(FtpTestServer::Options{"", 0});
        TempDir d;
        d.write("big.bin", std::string(32 << 20, 'x'));
        FtpClient c({}, quick);
        c.setHost(server.hostPort());
        c.setUser("gavlin");
        c.setPassword("secret");
        ASSERT_EQ(c.Connect(), FtpClient::Start::Started);
        ASSERT_EQ(WaitFor(c).kind, FtpEvent::Kind::Completed);
        ASSERT_EQ(c.PutFile(d / "big.bin", "big.bin"), FtpClient::Start::Started);
        FtpEvent e = WaitFor(c);
        EXPECT_EQ(e.kind, FtpEvent::Kind::Failed);
        EXPECT_EQ(e.code, 28) << e.text;
        // Worth another try, and said as the operator should read it.
        EXPECT_TRUE(e.transient);
        // The text gives host and port, the action with the file name, and the seconds waited.
        EXPECT_EQ(e.text, server.hostPort() + ": sending big.bin: no answer for 2 seconds");
    }
}

TEST(FtpClient, AbandonedAtAnyMomentLeavesNoThread) {
    FtpTestServer server(FtpTestServer::Options{"", 0});
    SilentListener silent;
    TempDir d;
    d.write("big.bin", std::string(32 << 20, 'x'));
    // Taken before any client exists, as the count each case must return to.
    const int threads = ThreadCount();
    struct Case {
        const char* what;
        std::string host;
        bool transfer;
    } cases[] = {
        {"idle", server.hostPort(), false},
        {"while connecting", silent.hostPort(), false},
        {"during a stalled transfer", server.hostPort(), true},
    };
    for (const auto& c : cases) {
        std::chrono::steady_clock::time_point start;
        {
            FtpClient client;
            client.setHost(c.host);
            client.setUser("gavlin");
            client.setPassword("secret");
            // Against the real server the client waits to be connected; against the silent
            // listener it is left connecting.
            if (c.host == server.hostPort()) {
                client.Connect();
                ASSERT_EQ(WaitFor(client).kind, FtpEvent::Kind::Completed) << c.what;
            } else {
                client.Connect();
            }
            if (c.transfer) {
                client.PutFile(d / "big.bin", "big.bin");
                // Waits up to 10 seconds (100 × 100 ms) for bytes to flow, so that the client is
                // dropped in the middle of a transfer.
                for (int i = 0; i < 100 && client.bytesSent() == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                EXPECT_GT(client.bytesSent(), 0) << c.what;
            }
            // Taken just before the block ends, so the check below times only the client's
            // destruction.
            start = std::chrono::steady_clock::now();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        EXPECT_EQ(ThreadCount(), threads) << c.what;
    }
}
