// The upload over several connections against lftp's reverse mirror with the
// same number of connections, to the same local FTP server in the same run:
// once on loopback and once with every reply of the server held back (a
// distant server, where each file costs a few round trips).
//
// Run: build/bench/upload/bench_upload_parallel [pages] [delay-ms] [connections]
//      (needs /usr/bin/python3 with pyftpdlib, and lftp)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "servers/ftp_test_server.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace gavlin;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Result {
    double gavlin = 0, lftp = 0;
};

Result Measure(const fs::path& site, int pages, int delayMs, int connections) {
    test::FtpTestServer server(test::FtpTestServer::Options{"", -1, -1, false, delayMs});
    fs::create_directory(server.root() / "www");
    fs::create_directory(server.root() / "lftp");
    ConfigRecord config = ReadConfig(site);
    config.FTPHostName = server.hostPort();
    config.FTPLogonName = test::FtpTestServer::kUser;
    config.FTPLogonPassword = test::FtpTestServer::kPassword;
    config.FTPUploadDirectory = "www";
    WriteRecord(RecordPath<ConfigRecord>(site), 1, config);
    fs::remove(site / "ftp-manifest.txt");

    Result r;
    auto start = Clock::now();
    std::ostringstream out, err;
    const int status = RunCommand("upload", site, out, err, {{}, {"--connections=" + std::to_string(connections)}, 0});
    r.gavlin = Seconds(start);
    if (status != 0) std::cerr << "gavlin upload failed: " << err.str() << '\n';

    // lftp with temporary names as well, the same number of connections, passive mode.
    const std::string command = "lftp -u " + std::string(test::FtpTestServer::kUser) + "," +
                                test::FtpTestServer::kPassword + " -e 'set ftp:passive-mode on; " +
                                "set xfer:use-temp-file on; set ftp:sync-mode off; set net:max-retries 1; " +
                                "mirror -R --parallel=" + std::to_string(connections) + " " + (site / "HTML").string() +
                                " lftp; quit' ftp://" + server.hostPort() + " < /dev/null > /dev/null 2>&1";
    start = Clock::now();
    if (std::system(command.c_str()) != 0) std::cerr << "lftp failed\n";
    r.lftp = Seconds(start);
    int sent = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(server.root() / "lftp")) ++sent;
    if (sent != pages) std::cerr << "lftp sent " << sent << " of " << pages << " pages\n";
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("GAVLIN_SOURCE_DIR", GAVLIN_SOURCE_DIR, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 25;
    const int connections = argc > 3 ? std::atoi(argv[3]) : 4;
    test::TempDir site;
    PrepareApplicationDirectory(site.path());
    // Pages of an item page's size.
    const std::string body(5000, 'x');
    for (int i = 0; i < pages; ++i) WriteWholeFile(site / ("HTML/p" + std::to_string(i) + ".htm"), body);

    std::printf("%d pages of 5 kB, %d connections each\n", pages, connections);
    std::printf("%-28s %10s %10s %12s\n", "link", "gavlin", "lftp", "gavlin/lftp");
    for (int delay : {0, delayMs}) {
        const Result r = Measure(site.path(), pages, delay, connections);
        const std::string link = delay == 0 ? "loopback" : "replies " + std::to_string(delay) + " ms late (RTT)";
        std::printf("%-28s %9.2fs %9.2fs %12.2f\n", link.c_str(), r.gavlin, r.lftp, r.gavlin / r.lftp);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of this process (gavlin's upload runs in it): %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
