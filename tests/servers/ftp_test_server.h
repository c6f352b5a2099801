#pragma once
// Starts tests/servers/ftp_server.py (pyftpdlib) on 127.0.0.1 and a free port
// for the lifetime of the object; stops it on destruction, also when a test
// fails, and when the test program dies.
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace gavlin::test {

class FtpTestServer {
public:
    struct Options {
        std::string tls = {};   // "", "explicit" (AUTH TLS required) or "implicit"
        int stallAfter = -1;    // uploads after this many stop being read
        int dropAfter = -1;     // the upload after this many: the session is hung up after its first bytes
        bool noRename = false;  // RNFR refused
        int delayMs = 0;        // every reply on the control connection this much later
        int dropTimes = 1;      // with dropAfter: so many uploads in a row are hung up
        std::vector<std::string> refuse = {};  // names the server will not store or rename onto (550)
        int busyLogOns = 0;                    // so many log-ons first answered with "421" and a hang-up
        int busyStores = 0;                    // so many STORs likewise
        int readLimit = 0;                     // bytes a second the server reads of an upload (0: no limit)
    };
    FtpTestServer() : FtpTestServer(Options{}) {}
    explicit FtpTestServer(Options options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    static constexpr const char* kUser = "gavlin";
    static constexpr const char* kPassword = "secret";

    int port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // The user's home folder on the server.
    std::filesystem::path root() const { return folder_.path() / "root"; }
    // The test certificate authority (TLS servers).
    std::filesystem::path caFile() const { return folder_.path() / "tls" / "ca.pem"; }
    std::string log() const;
    // How often the log holds the text ("<- USER", "<- STOR name").
    int count(const std::string& text) const;

private:
    TempDir folder_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace gavlin::test
