#pragma once
// Starts OpenSSH's sshd on 127.0.0.1 and a free port, with its own host key
// and configuration in a temporary folder, for the lifetime of the object;
// stops it on destruction, also when a test fails, and when the test program
// dies. Log-on is by key, as the user who runs the tests; with passwords, also
// by password, as any system user.
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace gavlin::test {

class SshdTestServer {
public:
    explicit SshdTestServer(bool passwords = false);
    ~SshdTestServer();
    SshdTestServer(const SshdTestServer&) = delete;
    SshdTestServer& operator=(const SshdTestServer&) = delete;

    // Whether sshd is installed here.
    static bool Available();
    // The user who runs the tests (and logs on).
    static std::string User();

    int port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // A folder for the uploads, by its absolute path; SFTP sessions start there.
    std::filesystem::path root() const { return folder_.path() / "root"; }
    // The server's ed25519 key (or its RSA key) as a known_hosts line.
    std::string knownHostsLine(bool rsa = false) const;
    // Lets the key whose public half is in the file log on.
    void Authorize(const std::filesystem::path& publicKeyFile) const;

private:
    TempDir folder_;
    int pid_ = -1;
    int port_ = 0;
};

// Runs a command line through the shell; throws when it fails.
void RunOrThrow(const std::string& command);

}  // namespace gavlin::test
