// The upload over SFTP beside OpenSSH's own sftp (a batch that puts each file
// under a temporary name and renames it, as Gavlin does) and lftp's sftp
// (mirror -R with temporary names), to the suite's sshd on 127.0.0.1 in the
// same run: 1,000 small pages and one 300 MB file, over 1 and 4 connections.
// Each upload runs as its own process; every tool logs on with the same key
// and known_hosts in a test HOME.
//
// Run: build/bench/upload/bench_upload_sftp [pages] [big-MB] [rounds]
//      (defaults 1000, 300, 3: the best of the rounds counts; needs sshd,
//      ssh-keygen, sftp and lftp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "servers/sshd_test_server.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "support/TempDir.h"
#include "upload/UploadPlan.h"

namespace {

namespace fs = std::filesystem;
using namespace gavlin;
using Clock = std::chrono::steady_clock;

// Runs argv to its end with its output dropped; its wall time, or a negative one when it failed.
double Measure(const std::vector<std::string>& argv) {
    // The clock starts before the fork, so the child's start-up and exec count in the wall time.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, stdin and stdout go to /dev/null while stderr stays, so a tool's error
        // messages still show and a read from stdin gets end of file at once.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        // Builds the null-terminated pointer array that execvp needs. The strings stay alive
        // because argv lives on in the child until the exec.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 is used rather than waitpid because it also fills in the resource usage for the child
    // it reaps.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Setting GAVLIN_BENCH_CPU to any value adds a line on stderr. The CPU figure is user plus
    // system time, seconds plus microseconds / 1e6: for example 1.5 s user and 0.25 s system print
    // 1.75.
    if (std::getenv("GAVLIN_BENCH_CPU"))
        std::fprintf(stderr, "%s: %.2fs wall, %.2fs CPU with its ssh\n", argv[0].c_str(), seconds,
                     static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    // A negative time marks a failure but keeps its size. A signal, a nonzero exit or an exec that
    // failed (127) all count as failures.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -seconds;
}

// Several commands at once, each its own process; the time until the last has ended.
double MeasureAll(const std::vector<std::vector<std::string>>& commands) {
    // Every child is forked before any is waited for, so the commands run side by side and the
    // time covers the slowest one.
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (const auto& argv : commands) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        pids.push_back(pid);
    }
    // Each child is waited for even after one has failed, so none is left unreaped; ok is false if
    // any one failed.
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -seconds;
}

int Count(const fs::path& dir) {
    int n = 0;
    // Entries named with a leading '.' are skipped, such as the ".gavlin-NAME.part" names the sftp
    // batches write before renaming.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] != '.') ++n;
    return n;
}

// Lowercase letters from the shared generator, so with the fixed seed the contents repeat from run
// to run.
void RandomFile(const fs::path& file, std::size_t size, std::mt19937& random) {
    std::string bytes(size, ' ');
    for (auto& c : bytes) c = static_cast<char>('a' + random() % 26);
    WriteWholeFile(file, bytes);
}

}  // namespace

int Bench(int argc, char** argv);

int main(int argc, char** argv) {
    try {
        // A setup failure, such as the server or ssh-keygen, throws and ends up here as a message
        // and exit status 1.
        return Bench(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

int Bench(int argc, char** argv) {
    // Unbuffered, so each table row shows as soon as its case ends.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int bigMb = argc > 2 ? std::atoi(argv[2]) : 300;
    // atoi gives 0 for text that is not a number; rounds is raised to at least 1 so that best
    // always gets a value to print.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    test::SshdTestServer server;
    test::TempDir home;
    const fs::path ssh = home.path() / ".ssh";
    fs::create_directories(ssh);
    // The key has an empty passphrase, so every tool can log on with no prompt.
    test::RunOrThrow("ssh-keygen -q -t ed25519 -N '' -f '" + (ssh / "id_ed25519").string() + "'");
    server.Authorize(ssh / "id_ed25519.pub");
    WriteWholeFile(ssh / "known_hosts", server.knownHostsLine());
    ::setenv("HOME", home.path().c_str(), 1);
    const std::string sshOptions = "-F none -o UserKnownHostsFile=" + (ssh / "known_hosts").string() + " -i " +
                                   (ssh / "id_ed25519").string() + " -o StrictHostKeyChecking=yes";
    const std::string user = test::SshdTestServer::User();

    // A fixed seed, so page sizes and contents are the same from run to run.
    std::mt19937 random(7);
    test::TempDir small, big;
    for (const fs::path& site : {small.path(), big.path()}) PrepareApplicationDirectory(site);
    std::vector<std::string> smallNames;
    for (int i = 0; i < pages; ++i) {
        smallNames.push_back("page" + std::to_string(i) + ".htm");
        // Each page is 2000 to 7999 bytes, since random() % 6000 lies in 0..5999.
        RandomFile(small.path() / "HTML" / smallNames.back(), 2000 + random() % 6000, random);
    }
    // The size is worked out in size_t: 300 MB is 314,572,800 bytes.
    RandomFile(big.path() / "HTML" / "big.htm", static_cast<std::size_t>(bigMb) * 1024 * 1024, random);

    struct Case {
        const char* what;
        const test::TempDir* site;
        int connections;
    };
    // Each site is sent over 1 and then over 4 connections.
    const std::vector<Case> cases = {{"small pages", &small, 1},
                                     {"small pages", &small, 4},
                                     {"one large file", &big, 1},
                                     {"one large file", &big, 4}};
    std::printf("sshd on 127.0.0.1; %d small pages, one file of %d MB; best of %d rounds\n", pages, bigMb, rounds);
    std::printf("%-15s %5s %9s %9s %9s %12s\n", "files", "conns", "gavlin", "sftp -b", "lftp", "gavlin/best");
    int n = 0;
    for (const Case& c : cases) {
        const fs::path site = c.site->path();
        const auto files = BuildFileList(LocalFilesPattern(site), site);
        // 1e9 stays in a tool's column when none of its rounds succeeded.
        double best[3] = {1e9, 1e9, 1e9};
        for (int round = 0; round < rounds; ++round) {
            // n counts across all cases and rounds, so every round gets new folders (gavlin1,
            // sftp1, lftp1, then gavlin2 and so on).
            const std::string tag = std::to_string(++n);
            const fs::path gDir = server.root() / ("gavlin" + tag), sDir = server.root() / ("sftp" + tag),
                           lDir = server.root() / ("lftp" + tag);
            for (const auto& d : {gDir, sDir, lDir}) fs::create_directory(d);

            ConfigRecord config = ReadConfig(site);
            config.FTPHostName = "sftp://" + server.hostPort();
            config.FTPLogonName = user;
            config.FTPLogonPassword = "";
            config.FTPUploadDirectory = gDir.string();
            WriteRecord(RecordPath<ConfigRecord>(site), 1, config);
            // Each round starts with no manifest in the site, so every round's upload starts from
            // the same state.
            fs::remove(site / kManifestName);

            // sftp: the files shared among the batches as Gavlin shares them among its connections.
            std::vector<std::vector<std::string>> batches;
            // Batch k takes files k, k+C, k+2C and so on. For example, 10 files over 4 connections
            // give batch 0 files 0, 4, 8; batch 1 files 1, 5, 9; batch 2 files 2, 6; batch 3 files
            // 3, 7. With fewer files than connections there is one batch per file.
            for (int k = 0; k < c.connections && k < static_cast<int>(files.size()); ++k) {
                const fs::path batch = site / ("batch" + std::to_string(k));
                std::ofstream out(batch);
                out << "cd " << sDir.string() << "\n";
                for (std::size_t i = static_cast<std::size_t>(k); i < files.size();
                     i += static_cast<std::size_t>(c.connections)) {
                    const std::string name = fs::path(files[i]).filename().string();
                    // The file goes up under a dot name and is then renamed, so a part-sent file
                    // never shows under its final name and Count does not count it.
                    out << "put " << files[i] << " .gavlin-" << name << ".part\n";
                    out << "rename .gavlin-" << name << ".part " << name << "\n";
                }
                std::vector<std::string> argv = {"sftp", "-q"};
                // The options are split on whitespace because each option and each value must be
                // its own argv entry.
                std::istringstream words(sshOptions);
                for (std::string w; words >> w;) argv.push_back(w);
                for (const std::string& a : {std::string("-P"), std::to_string(server.port()), std::string("-b"),
                                             batch.string(), user + "@127.0.0.1"})
                    argv.push_back(a);
                batches.push_back(argv);
            }

            // lftp reaches ssh through connect-program with the same key options, with agent and
            // X11 forwarding off. use-temp-file matches the temporary-name-then-rename step, and
            // --parallel matches the connection count.
            const std::string script = "set sftp:connect-program 'ssh -a -x " + sshOptions +
                                       "'; set xfer:use-temp-file on; set net:max-retries 1; mirror -R --parallel=" +
                                       std::to_string(c.connections) + " " + (site / "HTML").string() + " " +
                                       lDir.string() + "; quit";
            // Each round starts with another tool: the one that runs after a large file's
            // writes have to wait for the disk to catch up.
            double times[3] = {0, 0, 0};
            // tool = (k + round) % 3 turns the order: round 0 runs 0,1,2, round 1 runs 1,2,0 and
            // round 2 runs 2,0,1, so over three rounds each tool goes first once.
            for (int k = 0; k < 3; ++k) {
                const int tool = (k + round) % 3;
                if (tool == 0)
                    times[0] = Measure({GAVLIN_BIN, "--dir", site.string(), "-q", "upload",
                                        "--connections=" + std::to_string(c.connections)});
                if (tool == 1) times[1] = MeasureAll(batches);
                // "-u user," gives the user with an empty password so lftp does not prompt; the
                // key comes through connect-program.
                if (tool == 2)
                    times[2] = Measure({"lftp", "-u", user + ",", "-p", std::to_string(server.port()), "-e", script,
                                        "sftp://127.0.0.1"});
            }

            const fs::path dirs[3] = {gDir, sDir, lDir};
            const char* names[3] = {"gavlin", "sftp", "lftp"};
            for (int k = 0; k < 3; ++k) {
                if (times[k] < 0) std::cerr << names[k] << " failed\n";
                // The folder is checked against the list even when the tool reported success, so a
                // short upload still shows.
                if (Count(dirs[k]) != static_cast<int>(files.size()))
                    std::cerr << names[k] << " sent " << Count(dirs[k]) << " of " << files.size() << " files\n";
                // Only successful runs (positive times) can become a tool's best.
                if (times[k] > 0) best[k] = std::min(best[k], times[k]);
                // Each round's folders are removed so the copies do not pile up on the disk.
                fs::remove_all(dirs[k]);
            }
        }
        // The last column is the program's best divided by the faster of the other two; for
        // example 2.0 s against min(2.5, 3.0) prints 0.80.
        std::printf("%-15s %5d %8.2fs %8.2fs %8.2fs %12.2f\n", c.what, c.connections, best[0], best[1], best[2],
                    best[0] / std::min(best[1], best[2]));
    }
    return 0;
}
