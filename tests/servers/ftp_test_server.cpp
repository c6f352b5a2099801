/*
 * Runs the Python FTP test server as a child process for the lifetime of an FtpTestServer and
 * gives access to its port and log. The constructor builds the command line from Options, forks
 * and execs python3, then reads the child's standard output through a pipe until a line starting
 * with "PORT " gives the listening port. Any other outcome kills and reaps the child, then throws
 * with the output and the server log. The destructor hands the pid to StopChild. log and count
 * read the log file the server writes into the object's temporary folder.
 */
#include "servers/ftp_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/StopChild.h"

namespace gavlin::test {

namespace fs = std::filesystem;

FtpTestServer::FtpTestServer(Options options) {
    // The root must exist before start-up because its path is passed with --root.
    fs::create_directories(root());
    // The script is found under the source tree named by GAVLIN_SOURCE_DIR, or under the current
    // directory when that variable is unset.
    const char* source = std::getenv("GAVLIN_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/servers/ftp_server.py";
    std::vector<std::string> args = {"/usr/bin/python3",
                                     script,
                                     "--root",
                                     root().string(),
                                     "--user",
                                     kUser,
                                     "--password",
                                     kPassword,
                                     "--log",
                                     (folder_.path() / "ftp.log").string()};
    // Each option is passed only when it differs from its default in Options, so a default-built
    // server gets just the base arguments. dropTimes is sent whenever it is not 1.
    if (!options.tls.empty()) {
        fs::create_directories(folder_.path() / "tls");
        args.insert(args.end(), {"--tls", (folder_.path() / "tls").string(), "--tls-mode", options.tls});
    }
    if (options.stallAfter >= 0) args.insert(args.end(), {"--stall-after", std::to_string(options.stallAfter)});
    if (options.dropAfter >= 0) args.insert(args.end(), {"--drop-after", std::to_string(options.dropAfter)});
    if (options.dropTimes != 1) args.insert(args.end(), {"--drop-times", std::to_string(options.dropTimes)});
    if (options.noRename) args.push_back("--no-rename");
    for (const auto& name : options.refuse) args.insert(args.end(), {"--refuse", name});
    if (options.busyLogOns > 0) args.insert(args.end(), {"--busy-logons", std::to_string(options.busyLogOns)});
    if (options.busyStores > 0) args.insert(args.end(), {"--busy-stores", std::to_string(options.busyStores)});
    if (options.delayMs > 0) args.insert(args.end(), {"--delay-ms", std::to_string(options.delayMs)});
    if (options.readLimit > 0) args.insert(args.end(), {"--read-limit", std::to_string(options.readLimit)});

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program. The copy that dup2 makes on
    // standard output does not carry the flag, so only that copy survives exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Recorded before fork so the child can tell whether its parent died before the death signal
    // was armed.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server goes when the test program goes, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent exited between fork and prctl, the signal would never come, so the child
        // quits rather than outlive the tests.
        if (::getppid() != parent) ::_exit(1);
        ::dup2(pipeFds[1], 1);
        std::vector<char*> argv;
        // execv takes non-const char pointers. The strings in args stay alive in the child until
        // exec replaces it.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    // The wait for the first line is bounded by 20 seconds. poll's 200 ms timeout lets the loop
    // recheck the deadline while nothing arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[128];
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        // End of file or a read error means the child closed its output or died, so waiting longer
        // cannot help.
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (output.rfind("PORT ", 0) != 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("the FTP test server did not start: " + output + "\n" + log());
    }
    // For example, "PORT 40123\n" gives 40123, because atoi starts at the sixth character and
    // stops at the newline.
    port_ = std::atoi(output.c_str() + 5);
}

FtpTestServer::~FtpTestServer() {
    StopChild(pid_);
}

std::string FtpTestServer::log() const {
    std::ifstream in(folder_.path() / "ftp.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int FtpTestServer::count(const std::string& text) const {
    const std::string all = log();
    int n = 0;
    // Counts non-overlapping matches, since each search resumes after the end of the previous
    // match. For example, "aa" in "aaa" counts once.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace gavlin::test
