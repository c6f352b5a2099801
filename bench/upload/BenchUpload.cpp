// The upload of a full site (about 16,000 pages) to a local FTP server,
// against curl sending the same files over one connection in the same run;
// then the upload of only what changed after one day's round.
//
// Run: build/bench/bench_upload [items]   (needs /usr/bin/python3 with pyftpdlib, and curl)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "BenchSite.h"
#include "cli/Cli.h"
#include "platform/Clock.h"
#include "servers/ftp_test_server.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "support/TempDir.h"
#include "upload/UploadPlan.h"

namespace {

namespace fs = std::filesystem;
using namespace gavlin;
using namespace gavlin::bench;
using Clock = std::chrono::steady_clock;

// A day's bids: one item in fifty gets a new top bid.
void NewBids(const fs::path& dir, int items) {
    (void)items;
    // Records 1, 51, 101 and so on: for 16,000 items that is 320 records, and each one's old high
    // bid becomes its last bid.
    const fs::path file = RecordPath<AuctionRecord>(dir);
    RecordNo count = RecordCount<AuctionRecord>(file);
    for (RecordNo n = 1; n <= count; n += 50) {
        AuctionRecord a = ReadRecord<AuctionRecord>(file, n);
        a.LastPrice = a.HighPrice;
        a.LastBidder = a.HighBidder;
        a.HighPrice = "25";
        a.HighBidder = "user1@example.com";
        WriteRecord(file, n, a);
    }
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// On failure it prints the command, its stderr and at most the first 2000 characters of its
// stdout, then returns the status for the caller to stop on.
int Run(const std::string& command, const fs::path& dir, std::vector<std::string> options = {}) {
    std::ostringstream out, err;
    int status = RunCommand(command, dir, out, err, {{}, options, 0});
    if (status != 0) std::cerr << command << " failed: " << err.str() << out.str().substr(0, 2000) << '\n';
    return status;
}

}  // namespace

// setenv with overwrite 0 keeps a GAVLIN_SOURCE_DIR already in the environment and otherwise uses
// the build-time value.
int main(int argc, char** argv) {
    ::setenv("GAVLIN_SOURCE_DIR", GAVLIN_SOURCE_DIR, 0);
    const int items = argc > 1 ? std::atoi(argv[1]) : 16000;
    gavlin::test::TempDir site;
    gavlin::test::FtpTestServer server;
    fs::create_directory(server.root() / "www");
    fs::create_directory(server.root() / "curl");
    BuildSite(site.path(), 50, items);
    ConfigRecord config = ReadConfig(site.path());
    config.FTPHostName = server.hostPort();
    config.FTPLogonName = gavlin::test::FtpTestServer::kUser;
    config.FTPLogonPassword = gavlin::test::FtpTestServer::kPassword;
    // A relative folder: it is the "www" made under the server root above.
    config.FTPUploadDirectory = "www";
    WriteRecord(RecordPath<ConfigRecord>(site.path()), 1, config);

    // make-all runs with the clock fixed at noon on 1 June 2030, so the pages of a run do not
    // depend on the real date.
    SetClockForTests([] { return Day(1); });
    if (Run("make-all", site.path()) != 0) return 1;
    const auto files = BuildFileList(LocalFilesPattern(site.path()), site.path());
    std::printf("site: %d items, %zu pages\n", items, files.size());

    // curl: every file with -T on one command line (a config file), one connection;
    // once in passive mode, as Gavlin works, and once in active mode.
    struct CurlRun {
        const char* mode;
        const char* folder;
        const char* extra;
        double seconds = 0;
        int stors = 0, logons = 0;
    } curlRuns[] = {{"passive", "curl", ""}, {"active", "curl-active", "ftp-port = \"127.0.0.1\"\n"}};
    for (auto& c : curlRuns) {
        fs::create_directory(server.root() / c.folder);
        const fs::path curlConfig = site / "curl.cfg";
        {
            std::ofstream cfg(curlConfig);
            cfg << "silent\nshow-error\nuser = \"gavlin:secret\"\n" << c.extra;
            for (const auto& f : files) {
                cfg << "upload-file = \"" << f << "\"\n";
                // The URL ends in '/', so curl adds each local file's name to it.
                cfg << "url = \"ftp://" << server.hostPort() << "/" << c.folder << "/\"\n";
            }
        }
        // The server's counts of STOR and USER lines are read before and after each run, and the
        // difference gives that run's uploads and log-ons.
        const int stors = server.count("<- STOR"), logons = server.count("<- USER");
        auto t0 = Clock::now();
        int rc = std::system(("curl -K " + curlConfig.string()).c_str());
        c.seconds = Seconds(t0);
        c.stors = server.count("<- STOR") - stors;
        c.logons = server.count("<- USER") - logons;
        if (rc != 0) std::printf("curl exited with %d\n", rc);
    }
    // Taken after both curl runs, so the upload's log-ons are counted alone.
    const int curlLogons = server.count("<- USER");

    int storsBefore = server.count("<- STOR");
    auto t0 = Clock::now();
    if (Run("upload", site.path()) != 0) return 1;
    const double uploadSeconds = Seconds(t0);
    const int uploadStors = server.count("<- STOR") - storsBefore;
    const int uploadLogons = server.count("<- USER") - curlLogons;

    // One day's round: new bids, the auctions that ended closed, the pages made again.
    NewBids(site.path(), items);
    // Day 3 is after 2 June, so only the items that end on that day are over when maintenance
    // runs.
    SetClockForTests([] { return Day(3); });
    if (Run("maintenance", site.path()) != 0) return 1;
    if (Run("make-all", site.path()) != 0) return 1;
    storsBefore = server.count("<- STOR");
    const int delesBefore = server.count("<- DELE");
    t0 = Clock::now();
    // With --changed only the files that changed are sent; the DELE count shows the pages removed
    // on the server.
    if (Run("upload", site.path(), {"--changed"}) != 0) return 1;
    const double changedSeconds = Seconds(t0);
    const int changedStors = server.count("<- STOR") - storsBefore;
    const int changedDeles = server.count("<- DELE") - delesBefore;

    for (const auto& c : curlRuns)
        std::printf("curl -T, one connection, %-7s: %7.2f s, %d files, %d log-on(s)\n", c.mode, c.seconds, c.stors,
                    c.logons);
    // Each ratio is the upload time over one curl run's time: above 1 means slower than that run.
    std::printf(
        "gavlin upload (passive):          %7.2f s, %d files, %d log-on(s); %.2f x curl passive, %.2f x curl "
        "active\n",
        uploadSeconds, uploadStors, uploadLogons, uploadSeconds / curlRuns[0].seconds,
        uploadSeconds / curlRuns[1].seconds);
    std::printf("after one day's round, upload --changed: %6.2f s, %d files sent, %d deleted\n", changedSeconds,
                changedStors, changedDeles);
    std::fflush(stdout);
    return 0;
}
