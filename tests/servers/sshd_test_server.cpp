/*
 * Runs OpenSSH's sshd as a child process, with host keys, an authorized_keys file and a
 * configuration generated in a temporary folder. The constructor makes the keys with ssh-keygen,
 * picks an unused loopback port and writes sshd_config. It then forks and execs sshd in the
 * foreground and polls the port until it accepts connections. knownHostsLine and Authorize read
 * and extend the files the running server uses, and the destructor stops the child through
 * StopChild.
 */
#include "servers/sshd_test_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LoopbackPort.h"
#include "support/StopChild.h"

namespace gavlin::test {

namespace fs = std::filesystem;

namespace {

const char* const kSshd = "/usr/sbin/sshd";

// A successful TCP connect to the loopback port is taken to mean sshd is listening.
bool Accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

void RunOrThrow(const std::string& command) {
    // std::system returns nonzero both when the shell cannot run and when the command exits
    // nonzero, so either case throws with the command in the message.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Checks only that the two programs exist and are executable for this process.
bool SshdTestServer::Available() {
    return ::access(kSshd, X_OK) == 0 && ::access("/usr/bin/ssh-keygen", X_OK) == 0;
}

std::string SshdTestServer::User() {
    const passwd* pw = ::getpwuid(::getuid());
    // Falls back to "root" when the uid has no passwd entry.
    return pw ? pw->pw_name : "root";
}

SshdTestServer::SshdTestServer(bool passwords) {
    const fs::path dir = folder_.path();
    fs::create_directories(root());
    // Privilege separation wants this folder when sshd runs as root.
    std::error_code ignored;
    // The error is swallowed so that a run without the rights to create the folder carries on.
    fs::create_directories("/run/sshd", ignored);
    // Both host keys have an empty passphrase so sshd can load them unattended, and knownHostsLine
    // can offer either one.
    RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + (dir / "host").string() + "'");
    RunOrThrow("ssh-keygen -q -t rsa -b 2048 -N '' -f '" + (dir / "host_rsa").string() + "'");
    // Starts authorized_keys empty. Authorize appends to it later.
    std::ofstream(dir / "authorized_keys").close();
    // The port goes into sshd_config, so it must be known before sshd starts.
    port_ = UnusedLoopbackPort();
    {
        std::ofstream config(dir / "sshd_config");
        // StrictModes no stops sshd refusing key files because of their ownership or permissions
        // in the temporary folder. The sftp subsystem starts each session in root().
        config << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host").string() << "\nHostKey "
               << (dir / "host_rsa").string() << "\nPidFile " << (dir / "sshd.pid").string() << "\nAuthorizedKeysFile "
               << (dir / "authorized_keys").string()
               << "\nStrictModes no\nPubkeyAuthentication yes\nPasswordAuthentication " << (passwords ? "yes" : "no")
               << "\nKbdInteractiveAuthentication " << (passwords ? "yes" : "no")
               << "\nPermitRootLogin prohibit-password\nUsePAM no\nSubsystem sftp internal-sftp -d " << root().string()
               << "\n";
    }
    const std::string config = (dir / "sshd_config").string();
    const std::string log = (dir / "sshd.log").string();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        // sshd runs with -e, which sends its log to standard error. Redirecting standard error to
        // sshd.log lets a failed start report what sshd said.
        FILE* out = std::freopen(log.c_str(), "w", stderr);
        (void)out;
        ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 10 seconds for the port to accept and gives up at once if sshd has already
    // exited. Either way the child is killed, reaped and its log thrown.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
        if (std::chrono::steady_clock::now() > until || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error("sshd did not start: " + ReadAll(log));
        }
        // Waits 50 ms between connection attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SshdTestServer::~SshdTestServer() {
    StopChild(pid_);
}

std::string SshdTestServer::knownHostsLine(bool rsa) const {
    std::string key = ReadAll(folder_.path() / (rsa ? "host_rsa.pub" : "host.pub"));
    // "ssh-ed25519 AAAA... comment": the type and the key.
    std::istringstream in(key);
    std::string type, data;
    in >> type >> data;
    return "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + data + "\n";
}

void SshdTestServer::Authorize(const fs::path& publicKeyFile) const {
    // Opens in append mode, so each call adds one more key after those already authorized.
    std::ofstream(folder_.path() / "authorized_keys", std::ios::app) << ReadAll(publicKeyFile);
}

}  // namespace gavlin::test
