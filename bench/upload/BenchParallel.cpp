// The upload of a full site over 1 and 4 connections against lftp's reverse
// mirror with the same number of connections, to pure-ftpd on 127.0.0.1 in
// the same run: once on loopback and once through a proxy that holds every
// byte back by half a round trip each way (control and data connections), as
// a distant web host would. Each upload runs as its own process, so its peak
// memory is its own.
//
// Run: build/bench/upload/bench_upload_parallel [items] [rtt-ms] [items-far]
//      (defaults 16000, 25, 1000; needs pure-ftpd, pure-pw, lftp, openssl and
//      python3; run as root, as pure-ftpd maps its virtual user to "nobody")
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSite.h"
#include "cli/Cli.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"
#include "upload/UploadPlan.h"

namespace {

namespace fs = std::filesystem;
using namespace gavlin;
using namespace gavlin::bench;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "secret";

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A child process; stopped (SIGTERM) and waited for when the object goes.
class Child {
public:
    Child(std::vector<std::string> argv, int* stdoutPipe = nullptr) {
        int fds[2] = {-1, -1};
        if (stdoutPipe && ::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            if (stdoutPipe) {
                ::dup2(fds[1], 1);
                ::close(fds[0]);
                ::close(fds[1]);
            }
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (stdoutPipe) {
            ::close(fds[1]);
            *stdoutPipe = fds[0];
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_ = -1;
};

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// pure-ftpd with one virtual user, whose home is root(); the password is
// hashed with SHA-512 crypt, as pure-pw's own default (argon2) costs seconds a log-on.
class PureFtpd {
public:
    PureFtpd() : port_(test::UnusedLoopbackPort()) {
        fs::create_directory(root());
        if (::chown(root().c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
        const std::string hash = Output(std::string("openssl passwd -6 -salt gavlinbench ") + kPassword);
        WriteWholeFile(dir_ / "passwd", std::string(kUser) + ":" + hash + ":" + std::to_string(kNobody) + ":" +
                                            std::to_string(kNobody) + "::" + root().string() + "/./::::::::::::\n");
        const std::string mkdb = "pure-pw mkdb " + (dir_ / "pdb").string() + " -f " + (dir_ / "passwd").string();
        if (std::system(mkdb.c_str()) != 0) throw std::runtime_error("pure-pw mkdb failed");
        // -E: no anonymous log-on; -A: the user is kept in its home; -H: no name look-ups; -u 1: nobody may log on.
        server_ = std::make_unique<Child>(std::vector<std::string>{
            "pure-ftpd", "-S", "127.0.0.1," + std::to_string(port_), "-l", "puredb:" + (dir_ / "pdb").string(), "-E",
            "-A", "-H", "-4", "-u", "1", "-c", "50", "-C", "50"});
        for (int i = 0; i < 100 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Accepts(port_)) throw std::runtime_error("pure-ftpd did not start");
    }
    int port() const { return port_; }
    fs::path root() const { return dir_ / "root"; }
    fs::path Folder(const std::string& name) const {
        fs::create_directory(root() / name);
        if (::chown((root() / name).c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
        return root() / name;
    }

private:
    test::TempDir dir_;
    int port_;
    std::unique_ptr<Child> server_;
};

// bench/upload/delay_proxy.py in front of the server.
class DelayProxy {
public:
    DelayProxy(int upstream, int rttMs) {
        int out = -1;
        proxy_ = std::make_unique<Child>(
            std::vector<std::string>{"python3", GAVLIN_SOURCE_DIR "/bench/upload/delay_proxy.py",
                                     std::to_string(upstream), std::to_string(rttMs)},
            &out);
        // Its port on a line; the pipe stays open while it runs, as its output may come in pieces.
        out_ = out;
        std::string line;
        char c = 0;
        while (line.size() < 16 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) throw std::runtime_error("the delaying proxy did not start");
    }
    ~DelayProxy() {
        proxy_.reset();
        ::close(out_);
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    int port() const { return port_; }

private:
    std::unique_ptr<Child> proxy_;
    int out_ = -1;
    int port_ = 0;
};

struct Run {
    double seconds = 0, cpu = 0;
    long peakKb = 0;
    bool ok = false;
};

// Runs argv to its end, without input and with its output dropped (errors are shown); its wall time and peak memory.
Run Measure(const std::vector<std::string>& argv) {
    Run r;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (auto a : argv) args.push_back(::strdup(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

int Count(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] != '.') ++n;
    return n;
}

void MakeSite(const fs::path& dir, int items) {
    BuildSite(dir, 50, items);
    SetClockForTests([] { return Day(1); });
    std::ostringstream out, err;
    if (RunCommand("make-all", dir, out, err, {}) != 0) throw std::runtime_error("make-all failed: " + err.str());
}

}  // namespace

int Bench(int argc, char** argv);

int main(int argc, char** argv) {
    // Caught, so the servers are stopped.
    try {
        return Bench(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

int Bench(int argc, char** argv) {
    ::setenv("GAVLIN_SOURCE_DIR", GAVLIN_SOURCE_DIR, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int items = argc > 1 ? std::atoi(argv[1]) : 16000;
    const int rttMs = argc > 2 ? std::atoi(argv[2]) : 25;
    const int itemsFar = argc > 3 ? std::atoi(argv[3]) : 1000;

    PureFtpd server;
    test::TempDir near, far;
    MakeSite(near.path(), items);
    MakeSite(far.path(), itemsFar);

    struct Case {
        const char* link;
        const fs::path* site;
        int rtt;
        int connections;
    };
    const std::vector<Case> cases = {{"loopback", &near.path(), 0, 1},
                                     {"loopback", &near.path(), 0, 4},
                                     {"RTT", &far.path(), rttMs, 1},
                                     {"RTT", &far.path(), rttMs, 4}};
    // GAVLIN_BENCH_BEFORE=path/to/an/older/gavlin: that build too, in turn with
    // this one in every case, so a change is measured side by side.
    const char* before = std::getenv("GAVLIN_BENCH_BEFORE");
    const int rounds =
        std::getenv("GAVLIN_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("GAVLIN_BENCH_ROUNDS"))) : 1;
    std::printf(
        "pure-ftpd on 127.0.0.1; site of %d items on loopback, %d items through the proxy (RTT %d ms); "
        "\"changed\": upload --changed / mirror -R after one page in 50 changed\n",
        items, itemsFar, rttMs);
    std::printf("%-14s %-7s %6s %5s %10s %10s %8s %11s %9s %10s %8s%s\n", "link", "set", "pages", "conns", "gavlin",
                "lftp", "ratio", "gavlin peak", "lftp peak", "gavlin CPU", "lftp CPU",
                before ? "     before  before/lftp" : "");
    int n = 0;
    for (int round = 0; round < rounds; ++round)
        for (const Case& c : cases) {
            const fs::path& site = *c.site;
            const int pages = static_cast<int>(BuildFileList(LocalFilesPattern(site), site).size());
            std::unique_ptr<DelayProxy> proxy;
            if (c.rtt > 0) proxy = std::make_unique<DelayProxy>(server.port(), c.rtt);
            const int port = proxy ? proxy->port() : server.port();
            const std::string hostPort = "127.0.0.1:" + std::to_string(port);
            ++n;
            const std::string lFolder = "lftp" + std::to_string(n);
            const fs::path lDir = server.Folder(lFolder);
            struct Gavlin {
                std::string bin, folder;
                fs::path dir;
                std::string manifest;  // its manifest after the full upload
            };
            std::vector<Gavlin> builds = {{GAVLIN_BIN, "gavlin" + std::to_string(n), {}, {}}};
            if (before) builds.push_back({before, "before" + std::to_string(n), {}, {}});
            for (auto& b : builds) b.dir = server.Folder(b.folder);

            auto upload = [&](Gavlin& b, bool changed) {
                ConfigRecord config = ReadConfig(site);
                config.FTPHostName = hostPort;
                config.FTPLogonName = kUser;
                config.FTPLogonPassword = kPassword;
                config.FTPUploadDirectory = b.folder;
                WriteRecord(RecordPath<ConfigRecord>(site), 1, config);
                if (changed)
                    WriteWholeFile(site / kManifestName, b.manifest);
                else
                    fs::remove(site / kManifestName);
                std::vector<std::string> argv;
                // GAVLIN_BENCH_WRAP="perf record -g -o FILE": a profiler in front of the uploads.
                if (const char* wrap = std::getenv("GAVLIN_BENCH_WRAP")) {
                    std::istringstream words(wrap);
                    for (std::string w; words >> w;) argv.push_back(w);
                }
                for (const std::string& a : {b.bin, std::string("--dir"), site.string(), std::string("-q"),
                                             std::string("upload"), "--connections=" + std::to_string(c.connections)})
                    argv.push_back(a);
                if (changed) argv.push_back("--changed");
                const Run r = Measure(argv);
                if (!r.ok) std::cerr << b.bin << " upload failed\n";
                if (!changed) b.manifest = ReadWholeFile(site / kManifestName);
                return r;
            };
            // lftp with temporary names as well, the same number of connections, passive mode.
            auto mirror = [&] {
                const std::string script = std::string("set ftp:passive-mode on; set xfer:use-temp-file on; ") +
                                           "set ftp:sync-mode off; set net:max-retries 1; mirror -R --parallel=" +
                                           std::to_string(c.connections) + " " + (site / "HTML").string() + " " +
                                           lFolder + "; quit";
                const Run l =
                    Measure({"lftp", "-u", std::string(kUser) + "," + kPassword, "-e", script, "ftp://" + hostPort});
                if (!l.ok) std::cerr << "lftp failed\n";
                return l;
            };
            auto row = [&](const char* set, int count, const std::vector<Run>& g, const Run& l) {
                const std::string link = c.rtt > 0 ? "RTT " + std::to_string(c.rtt) + " ms" : std::string(c.link);
                std::printf("%-14s %-7s %6d %5d %9.2fs %9.2fs %8.2f %8ld MB %6ld MB %9.2fs %7.2fs", link.c_str(), set,
                            count, c.connections, g[0].seconds, l.seconds, g[0].seconds / l.seconds, g[0].peakKb / 1024,
                            l.peakKb / 1024, g[0].cpu, l.cpu);
                if (g.size() > 1) std::printf(" %9.2fs %8.2f", g[1].seconds, g[1].seconds / l.seconds);
                std::printf("\n");
            };

            // The whole site, each program in turn (which goes first alternates with the rounds).
            std::vector<Run> g(builds.size());
            Run l;
            if (round % 2 == 0) {
                for (std::size_t i = 0; i < builds.size(); ++i) g[i] = upload(builds[i], false);
                l = mirror();
            } else {
                l = mirror();
                for (std::size_t i = builds.size(); i-- > 0;) g[i] = upload(builds[i], false);
            }
            for (auto& b : builds)
                if (Count(b.dir) != pages)
                    std::cerr << b.bin << " sent " << Count(b.dir) << " of " << pages << " pages\n";
            if (Count(lDir) != pages) std::cerr << "lftp sent " << Count(lDir) << " of " << pages << " pages\n";
            row("full", pages, g, l);

            // A day's changes: one page in 50 has new content (a new bid). A second
            // later, so that lftp's comparison of times sees them as well.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            int changed = 0, i = 0;
            for (const auto& e : fs::directory_iterator(site / "HTML"))
                if (e.is_regular_file() && i++ % 50 == 0) {
                    std::string page = ReadWholeFile(e.path());
                    page += "\n<!-- " + std::to_string(n) + " -->\n";
                    WriteWholeFile(e.path(), page);
                    ++changed;
                }
            if (round % 2 == 0) {
                for (std::size_t k = 0; k < builds.size(); ++k) g[k] = upload(builds[k], true);
                l = mirror();
            } else {
                l = mirror();
                for (std::size_t k = builds.size(); k-- > 0;) g[k] = upload(builds[k], true);
            }
            row("changed", changed, g, l);
            for (auto& b : builds) fs::remove_all(b.dir);
            fs::remove_all(lDir);
        }
    return 0;
}
