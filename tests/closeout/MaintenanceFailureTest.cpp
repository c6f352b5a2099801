/*
 * Breaks the maintenance run in several ways and checks three things each time: the failure
 * message names the file at fault, it says auctions.dat has not been changed, and every regular
 * file in the folder is byte for byte as before. Each case fills a fresh folder, applies its
 * damage, takes a snapshot, then fixes the clock at noon on 1 June 2000. Under that clock the 1999
 * auctions have ended and the 2099 ones have not. The disk-full cases lower RLIMIT_FSIZE while
 * SIGXFSZ is ignored, so a write past the limit fails with an error and the process survives.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "CloseoutFixture.h"
#include "closeout/MaintenanceRun.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

// Every regular file of the directory with its content.
std::map<std::string, std::string> Snapshot(const TempDir& d) {
    // Covers only the top level and only regular files. Directories a case creates, such as
    // 2000.old or auctions.$$$, never appear in the map.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(d.path()))
        if (e.is_regular_file()) files[e.path().filename().string()] = d.read(e.path().filename().string());
    return files;
}

// Ended and open auctions in turn, an archive and a notice from earlier runs.
void Populate(const TempDir& d) {
    // Ended and open auctions alternate, so one pass has records to close and records to keep,
    // interleaved.
    WriteAuctions(d, {EndedAuction("a"), OpenAuction("b"), EndedAuction("c"), OpenAuction("d")});
    WriteUsers(d, {User("Sam", "seller@example.com")});
    // These earlier files give the snapshot content that a failed run must neither overwrite nor
    // remove.
    d.write("2000.old", "earlier entry\r\n");
    d.write("keepmeee.out", "earlier notice\r\n");
}

// Only MaintenanceError is caught, so any other exception fails the test. A run that completes
// returns a marker that contains no file name and no "has not been changed", so both message
// checks fail.
std::string RunExpectingFailure(const TempDir& d) {
    Recorder r;
    try {
        MaintenanceRun(d.path(), r, r);
    } catch (const MaintenanceError& e) {
        return e.what();
    }
    return "(no failure)";
}

// Runs with the file size limited to limit bytes, as on a full disk.
std::string RunWithFileSizeLimit(const TempDir& d, rlim_t limit) {
    // With SIGXFSZ ignored, a write beyond the size limit fails with an error instead of
    // terminating the test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, so setting the old limits back needs no privilege.
    rlimit small = old;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message = RunExpectingFailure(d);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return message;
}

}  // namespace

// Whatever fails, auctions.dat keeps its records and the run takes back the
// notices and archive entries it wrote, so the next run does it all once.
TEST(MaintenanceFailure, LeavesTheDirectoryAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> breakIt;
        std::function<std::string(const TempDir&)> run;
        const char* namedFile;
    };
    // AuctionRecord::Length * 3 / 2 leaves room for one whole copied record and half of the next.
    // For example, a 100-byte record gives a 150-byte limit. The 100-byte limit lets the run get
    // as far as writing a notice. A namedFile of ".out" is matched as a substring, so any notice
    // name passes.
    const Case cases[] = {
        {"archive path is a directory",
         [](const TempDir& d) { fs::remove(d / "2000.old"), fs::create_directory(d / "2000.old"); },
         RunExpectingFailure, "2000.old"},
        {"copy path is a directory", [](const TempDir& d) { fs::create_directory(d / "auctions.$$$"); },
         RunExpectingFailure, "auctions.$$$"},
        {"disk full while copying", [](const TempDir&) {},
         [](const TempDir& d) { return RunWithFileSizeLimit(d, AuctionRecord::Length * 3 / 2); }, "auctions.$$$"},
        {"disk full inside a notice", [](const TempDir&) {},
         [](const TempDir& d) { return RunWithFileSizeLimit(d, 100); }, ".out"},
    };
    for (const Case& c : cases) {
        TempDir d;
        Populate(d);
        c.breakIt(d);
        const auto before = Snapshot(d);
        // The clock is fixed after the snapshot and released at the end of each iteration.
        FixedClock clock(At(2000, 6, 1, 12));
        std::string message = c.run(d);
        EXPECT_NE(message.find(c.namedFile), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find("auctions.dat has not been changed"), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(Snapshot(d), before) << c.what;
    }
}

TEST(MaintenanceFailure, ReadOnlyDirectoryIsReportedAndChangesNothing) {
    TempDir d;
    Populate(d);
    const auto before = Snapshot(d);
    OpenForNobody(d.path());
    // Write permission is removed for everyone while read and execute stay, so the run can list
    // and read the folder but cannot create anything in it.
    fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    FixedClock clock(At(2000, 6, 1, 12));
    // The body returns 2 or 3 to show which message check missed, and 0 when both pass.
    int rc = RunAsNobody([&] {
        std::string message = RunExpectingFailure(d);
        // The run's journal is the first file it makes.
        if (message.find("gavlin.journal") == std::string::npos) return 2;
        if (message.find("Permission denied") == std::string::npos) return 3;
        return 0;
    });
    // Owner rights are restored before the checks so the temporary folder can be removed
    // afterwards.
    fs::permissions(d.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Snapshot(d), before);
}
