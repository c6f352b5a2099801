// The gavlin program as an operator's bad day runs it: killed at every
// write, rename, sync and delete of a run, two commands at once, signals, a
// closed pipe, a full disk, pipes where files belong, a damaged config.dat.
// Each runs the real program in a child process on a small site.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/SiteLock.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

const char* const kNow = "2000-06-01 12:00:00";

std::string Program() {
    const char* dir = std::getenv("GAVLIN_BINARY_DIR");
    return std::string(dir ? dir : "build") + "/gavlin";
}

struct Outcome {
    int exit = -1;   // exit status, or 128 + signal
    int signal = 0;  // the signal that ended it, if any
    std::string out, err;
};

struct Options {
    std::vector<std::string> prefix;  // e.g. strace and its options
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool closedStdout = false;  // standard output is a pipe nobody reads
};

class Child {
public:
    Child(const fs::path& dir, const std::vector<std::string>& args, const Options& o = {})
        : outFile_(OutputName(dir, ".stdout")), errFile_(OutputName(dir, ".stderr")) {
        int pipeFds[2] = {-1, -1};
        if (o.closedStdout && ::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> all = o.prefix;
        all.push_back(Program());
        all.push_back("--dir");
        all.push_back(dir.string());
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after fork from here on, and never a return into the test.
            ::setpgid(0, 0);
            int out = o.closedStdout ? pipeFds[1] : ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o.closedStdout) {
                ::close(pipeFds[0]);  // no reader: writes fail with EPIPE or SIGPIPE
            }
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (o.fileSizeLimit != RLIM_INFINITY) {
                // As a shell's ulimit -f leaves it: the signal would end the program.
                ::signal(SIGXFSZ, SIG_DFL);
                rlimit lim{o.fileSizeLimit, o.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            // LeakSanitizer cannot run under ptrace; the sanitizer build checks leaks elsewhere.
            if (!o.prefix.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            ::setenv("GAVLIN_NOW", kNow, 1);
            ::setenv("GAVLIN_RANDOM_SEED", "4242", 1);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (o.closedStdout) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
    }

    pid_t pid() const { return pid_; }

    // Waits at most 60 seconds; a child that hangs is killed and reported.
    Outcome wait() {
        Outcome r;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                r.err = "(hung: killed by the test)";
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(status)) r.exit = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
            r.exit = 128 + r.signal;
        }
        r.out = Slurp(outFile_);
        r.err += Slurp(errFile_);
        return r;
    }

private:
    // Beside the site folder, one pair of files per child.
    static std::string OutputName(const fs::path& dir, const char* what) {
        static int count = 0;
        return dir.string() + "." + std::to_string(++count) + what;
    }
    static std::string Slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string outFile_, errFile_;
    pid_t pid_ = -1;
};

Outcome Gavlin(const fs::path& dir, const std::vector<std::string>& args, const Options& o = {}) {
    return Child(dir, args, o).wait();
}

// Every file and folder under dir with its content; the lock file's content
// is only the pid of its last holder, and the log holds times.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = e.path().lexically_relative(dir).string();
        if (name == kLockFileName || name.rfind("gavlin.log", 0) == 0) continue;
        if (e.is_directory()) {
            files[name + "/"] = "";
        } else if (!e.is_regular_file()) {
            files[name] = "(special file)";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            files[name] = s.str();
        }
    }
    return files;
}

std::string Describe(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);

// Compares two snapshots and names the files that differ instead of printing them.
#define EXPECT_SAME_FILES(a, b, what)                                          \
    do {                                                                       \
        const auto sameA = (a);                                                \
        const auto sameB = (b);                                                \
        EXPECT_TRUE(sameA == sameB) << what << "\n" << Describe(sameA, sameB); \
    } while (0)

std::string Describe(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string s;
    for (const auto& [k, v] : a)
        if (!b.count(k))
            s += "  only in the first: " + k + "\n";
        else if (b.at(k) != v)
            s += "  differs: " + k + "\n";
    for (const auto& [k, v] : b)
        if (!a.count(k)) s += "  only in the second: " + k + "\n";
    return s;
}

AuctionRecord Auction(const std::string& page, const std::string& description, const std::string& endYear) {
    AuctionRecord a;
    a.FileName = page;
    a.Validated = "Y";
    a.SellerAlias = "sam";
    a.Category = "Toys";
    a.ItemName = "Item " + description;
    a.EndMonth = "01";
    a.EndDay = "01";
    a.EndYear = endYear;
    a.EndHour = "00";
    a.Description = description;
    a.SellerEmail = "sam@example.com";
    a.MinBid = "5";
    a.HighPrice = "6";
    a.HighBidder = "joe@example.com";
    return a;
}

UserRecord User(const std::string& alias, const std::string& email) {
    UserRecord u;
    u.Alias = alias;
    u.RealName = alias;
    u.Email = email;
    u.Password = "secret";
    u.Validated = "Y";
    return u;
}

// A small site: two ended auctions between two open ones, two users, a
// category, an archive from earlier, and four messages with their ids.
void MakeSite(const fs::path& dir) {
    PrepareApplicationDirectory(dir);
    ConfigRecord c = DefaultConfigRecord();
    c.AutoValidate = "Y";
    WriteRecord(RecordPath<ConfigRecord>(dir), 1, c);
    CategoryRecord cat;
    cat.CatName = "Toys";
    AppendRecord(RecordPath<CategoryRecord>(dir), cat);
    for (const auto& u : {User("sam", "sam@example.com"), User("joe", "joe@example.com")})
        AppendRecord(RecordPath<UserRecord>(dir), u);
    for (const auto& a : {Auction("openaaaa.htm", "open one", "2099"), Auction("goneaaaa.htm", "gone one", "1999"),
                          Auction("openbbbb.htm", "open two", "2099"), Auction("gonebbbb.htm", "gone two", "1999")})
        AppendRecord(RecordPath<AuctionRecord>(dir), a);
    WriteWholeFile(dir / "HTML" / "goneaaaa.htm", "<HTML></HTML>\r\n");
    WriteWholeFile(dir / "2000.old", "earlier entry\r\n");
    const std::pair<const char*, const char*> messages[] = {
        {"1", "GAVLIN=REGISTER&ALIAS=amy&REALNAME=Amy+Lee&PASSWORD=pw&EMAIL=amy%40example.com\n"},
        {"2",
         "GAVLIN=NEWAUCTION&ITEMNAME=Lamp&CATEGORY=Toys&ENDMONTH=12&ENDDAY=31&ENDYEAR=2099&ENDTIME=10"
         "&EMAIL=amy%40example.com&PASSWORD=pw&MINBID=3\n"},
        {"3", "GAVLIN=NEWBID&IDENTIFICATION=openaaaa.htm&EMAIL=joe%40example.com&PASSWORD=secret&ITEMBID=12.50\n"},
        {"4", "Subject: hello\n\njust saying hello\n"},
    };
    for (const auto& [n, text] : messages) {
        WriteWholeFile(dir / (std::string(n) + ".msg"), std::string("From: x@example.org\n\n") + text);
        WriteWholeFile(dir / (std::string(n) + ".uid"), std::string("UID-") + n);
    }
}

struct Site {
    TempDir tmp;
    fs::path dir = tmp / "site";
    Site() {
        fs::create_directory(dir);
        // Private, as Gavlin makes a site folder, so that no warning about it
        // uses up the output a full-disk case can write.
        fs::permissions(dir, fs::perms::owner_all);
        MakeSite(dir);
    }
};

// One kill point: the nth call of a system call.
struct KillPoint {
    std::string call;
    int n;
};

bool Sanitized() {
#ifdef GAVLIN_SANITIZED_BUILD
    return true;
#else
    return false;
#endif
}

// The commands of the sweep by name: the runs, and config set changing both
// settings files at once (a value longer than its field, kept whole in
// gavlin.ini; a password moved from config.dat to a command).
const std::string kLongDirectory = "/srv/www/auctions/" + std::string(80, 'd');

std::vector<std::string> CommandArgs(const std::string& command) {
    if (command == "config_long") return {"config", "set", "FTPUploadDirectory", kLongDirectory};
    if (command == "config_password") return {"config", "set", "pop3.password-from", "command"};
    return {command};
}

// What a config set starts from: a password in config.dat, its command ready in gavlin.ini.
void PrepareFor(const std::string& command, const fs::path& dir) {
    if (command.rfind("config", 0) != 0) return;
    ConfigRecord c = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(dir), 1);
    c.EmailPop3Password = "hunter2";
    WriteRecord(RecordPath<ConfigRecord>(dir), 1, c);
    WriteWholeFile(dir / "gavlin.ini", "# the operator's\n[pop3]\npassword-command = printf pw\n");
}

// config.dat and gavlin.ini as the next command finds them, after it has
// finished or undone what a stopped save left.
std::pair<std::string, std::string> SettingsAfterRecovery(const fs::path& dir) {
    SiteLock lock = LockSite(dir);
    const auto ini = dir / "gavlin.ini";
    return {ReadWholeFile(dir / "config.dat"), fs::exists(ini) ? ReadWholeFile(ini) : std::string("(none)")};
}

}  // namespace

// Which part of the kill sweep this process does: CTest runs the sweep as
// several tests side by side (GAVLIN_SWEEP_PARTS of them, this one
// GAVLIN_SWEEP_PART, counted from 0), each trying every so-many-th point.
struct SweepPart {
    int index = 0;
    int count = 1;
};

SweepPart PartOfTheSweep() {
    SweepPart p;
    const char* count = std::getenv("GAVLIN_SWEEP_PARTS");
    const char* index = std::getenv("GAVLIN_SWEEP_PART");
    if (count && index) {
        p.count = std::max(1, std::atoi(count));
        p.index = std::clamp(std::atoi(index), 0, p.count - 1);
    }
    return p;
}

// Killed at each write, rename, sync and delete of a run in turn, then run
// again: the directory always ends as after one clean run. One case for each
// command and kind of call.
class KilledAtEveryStep : public testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(KilledAtEveryStep, ThenRunAgainEqualsOneCleanRun) {
    const auto& [command, call] = GetParam();
    // The sanitizer build is several times slower: it tries every third point.
    const int sample = Sanitized() ? 3 : 1;
    const SweepPart part = PartOfTheSweep();
    const std::vector<std::string> args = CommandArgs(command);
    const bool settings = command.rfind("config", 0) == 0;
    // A config set opens little but the program's libraries: every third open is enough there.
    const int step = sample * part.count * (settings && call == "openat" ? 3 : 1);
    Site clean;
    PrepareFor(command, clean.dir);
    const auto before = SettingsAfterRecovery(clean.dir);
    Outcome first = Gavlin(clean.dir, args);
    ASSERT_EQ(first.exit, 0) << command << ": " << first.err;
    const auto expected = Snapshot(clean.dir);
    const auto after = SettingsAfterRecovery(clean.dir);
    // The killed runs are compared with a run that is done for good: a second
    // clean run changes nothing (one part of the sweep makes sure).
    if (part.index == 0) {
        ASSERT_EQ(Gavlin(clean.dir, args).exit, 0);
        ASSERT_EQ(Snapshot(clean.dir), expected) << command << ": a second run changed the directory";
    }

    int killedRuns = 0;
    for (int n = 1 + part.index * sample;; n += step) {
        Site site;
        PrepareFor(command, site.dir);
        Options o;
        o.prefix = {"strace", "-qq",           "-o", "/dev/null",
                    "-e",     "trace=" + call, "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
        Outcome killed = Gavlin(site.dir, args, o);
        const std::string where = command + " killed at " + call + " #" + std::to_string(n);
        ASSERT_TRUE(killed.exit == 0 || killed.exit == 128 + SIGKILL) << where << ": " << killed.err;
        if (killed.exit == 0) {
            // The run has fewer such calls: it ended normally.
            EXPECT_SAME_FILES(Snapshot(site.dir), expected, where);
            break;
        }
        ++killedRuns;
        if (settings) {
            // The settings the next command finds are the old or the new, never a mix.
            const auto found = SettingsAfterRecovery(site.dir);
            EXPECT_TRUE(found == before || found == after) << where << ": config.dat and gavlin.ini are mixed\n"
                                                           << found.second;
        }
        Outcome again = Gavlin(site.dir, args);
        ASSERT_EQ(again.exit, 0) << where << ", run again: " << again.err;
        const auto got = Snapshot(site.dir);
        EXPECT_SAME_FILES(got, expected, where);
        if (got != expected) return;
    }
    // Every run opens and writes many files: a part of the sweep that killed
    // none of them means strace did not do its work.
    if (call == "openat" || call == "write") {
        EXPECT_GT(killedRuns, 0) << command << ": strace did not kill the runs";
    }
}

INSTANTIATE_TEST_SUITE_P(RunSafety, KilledAtEveryStep,
                         testing::Combine(testing::Values("maintenance", "examine", "config_long", "config_password"),
                                          testing::Values("write", "pwrite64", "rename", "fsync", "syncfs", "unlink",
                                                          "ftruncate", "truncate", "openat")),
                         [](const testing::TestParamInfo<KilledAtEveryStep::ParamType>& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });

// The number of calls of one kind a clean run of the command makes.
int CallsOf(const std::string& command, const std::string& call) {
    Site site;
    PrepareFor(command, site.dir);
    const fs::path trace = site.tmp / "calls.trace";
    Options o;
    o.prefix = {"strace", "-qq", "-o", trace.string(), "-e", "trace=" + call};
    Gavlin(site.dir, CommandArgs(command), o);
    std::ifstream in(trace);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(call + "(", 0) == 0) ++count;
    return count;
}

// config set with an I/O error or a full disk at each write, sync, rename,
// deletion and open in turn: the next command finds the old settings or the
// new, never a mix, and the settings' files are never left half written.
class FailingAtEveryStep : public testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(FailingAtEveryStep, LeavesTheOldSettingsOrTheNew) {
    const auto& [command, injected] = GetParam();
    const std::string call = injected.substr(0, injected.find(':'));
    // Most opens are the program's libraries being loaded: every third of them is enough.
    const int sample = (Sanitized() ? 3 : 1) * (call == "openat" ? 3 : 1);
    const SweepPart part = PartOfTheSweep();
    const int step = sample * part.count;
    const std::vector<std::string> args = CommandArgs(command);
    Site clean;
    PrepareFor(command, clean.dir);
    const auto before = SettingsAfterRecovery(clean.dir);
    ASSERT_EQ(Gavlin(clean.dir, args).exit, 0);
    const auto after = SettingsAfterRecovery(clean.dir);
    const int calls = CallsOf(command, call);
    ASSERT_GT(calls, 0) << command << ": strace saw no " << call;
    // The command on a fresh site, with the failure injected at the nth call.
    const auto failingAt = [&](Site& site, int n) {
        PrepareFor(command, site.dir);
        Options o;
        o.prefix = {"strace", "-qq",           "-o", "/dev/null",
                    "-e",     "trace=" + call, "-e", "inject=" + injected + ":when=" + std::to_string(n)};
        return Gavlin(site.dir, args, o);
    };
    int failed = 0;
    for (int n = 1 + part.index * sample; n <= calls; n += step) {
        Site site;
        const Outcome r = failingAt(site, n);
        const std::string where = command + " with " + injected + " at #" + std::to_string(n);
        EXPECT_EQ(r.signal, 0) << where << ": " << r.err;
        if (r.exit != 0) ++failed;
        const auto found = SettingsAfterRecovery(site.dir);
        EXPECT_TRUE(found == before || found == after) << where << ": config.dat and gavlin.ini are mixed\n"
                                                       << r.err << found.second;
        // A run that says it failed changed nothing, once its journal is dealt with.
        if (r.exit == 1 && r.err.find("are saved, but") == std::string::npos) {
            EXPECT_TRUE(found == before) << where << ": failed, yet changed the settings\n" << r.err;
        }
        EXPECT_FALSE(fs::exists(site.dir / "gavlin.run")) << where;
    }
    // The failures this part saw may all have hit writes that may fail (the lock's pid): the first part makes
    // sure that some point of the whole sweep fails the command.
    for (int n = 1; part.index == 0 && failed == 0 && n <= calls; ++n) {
        Site site;
        if (failingAt(site, n).exit != 0) ++failed;
    }
    if (part.index == 0) {
        EXPECT_GT(failed, 0) << command << ": no injected " << injected << " made it fail";
    }
}

INSTANTIATE_TEST_SUITE_P(RunSafety, FailingAtEveryStep,
                         testing::Combine(testing::Values("config_long", "config_password"),
                                          testing::Values("write:error=ENOSPC", "pwrite64:error=ENOSPC",
                                                          "fsync:error=EIO", "rename:error=EIO", "openat:error=EIO",
                                                          "unlink:error=EIO", "syncfs:error=EIO")),
                         [](const testing::TestParamInfo<FailingAtEveryStep::ParamType>& info) {
                             const std::string& inject = std::get<1>(info.param);
                             return std::get<0>(info.param) + "_" + inject.substr(0, inject.find(':'));
                         });

// Two commands started together: the second waits (--wait) and runs after
// the first, so the directory ends as after the two in one order or the other.
TEST(RunSafety, TwoCommandsAtOnceRunOneAfterTheOther) {
    const std::string commands[] = {"maintenance", "examine", "make-all"};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i; j < 3; ++j) {
            const std::string a = commands[i], b = commands[j];
            std::set<std::map<std::string, std::string>> orders;
            for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
                Site s;
                ASSERT_EQ(Gavlin(s.dir, {first}).exit, 0);
                ASSERT_EQ(Gavlin(s.dir, {second}).exit, 0);
                orders.insert(Snapshot(s.dir));
            }
            for (int round = 0; round < 3; ++round) {
                Site s;
                Child one(s.dir, {"--wait", "30", a});
                Child other(s.dir, {"--wait", "30", b});
                Outcome r1 = one.wait(), r2 = other.wait();
                EXPECT_EQ(r1.exit, 0) << a << " with " << b << ": " << r1.err;
                EXPECT_EQ(r2.exit, 0) << b << " with " << a << ": " << r2.err;
                EXPECT_TRUE(orders.count(Snapshot(s.dir))) << a << " with " << b;
            }
        }
    }
}

// Without --wait a busy directory ends the command at once with 75 and a
// message naming the directory and the process holding it; with --wait it
// waits for the lock.
TEST(RunSafety, BusyDirectoryExitsWith75OrWaits) {
    Site s;
    const auto before = Snapshot(s.dir);
    {
        std::optional<SiteLock> held(LockSite(s.dir));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"maintenance"}, {"examine"}, {"make-all"}, {"--wait", "0.3", "maintenance"}}) {
            Outcome r = Gavlin(s.dir, args);
            EXPECT_EQ(r.exit, 75) << args.back() << ": " << r.err;
            EXPECT_NE(r.err.find(s.dir.string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("in use by another Gavlin process " + std::to_string(::getpid())), std::string::npos)
                << r.err;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_SAME_FILES(Snapshot(s.dir), before, "busy");
        Child waiting(s.dir, {"--wait", "20", "make-main"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(::waitpid(waiting.pid(), nullptr, WNOHANG), 0) << "it did not wait";
        held.reset();  // the waiting command then runs
        Outcome r = waiting.wait();
        EXPECT_EQ(r.exit, 0) << r.err;
    }
}

// SIGINT, SIGTERM and SIGHUP during a run: the run is undone, a line says
// so, and the exit status is 128 + the signal.
TEST(RunSafety, SignalsUndoTheRun) {
    const struct {
        const char* signal;
        int number;
    } signals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};
    for (std::string command : {"maintenance", "examine"}) {
        for (const auto& sig : signals) {
            Site s;
            const auto before = Snapshot(s.dir);
            Options o;
            // At the first sync, that of the run's journal: the run is under way.
            o.prefix = {"strace", "-qq",         "-o", "/dev/null",
                        "-e",     "trace=fsync", "-e", std::string("inject=fsync:signal=") + sig.signal + ":when=1"};
            Outcome r = Gavlin(s.dir, {command}, o);
            EXPECT_EQ(r.exit, 128 + sig.number) << command << " " << sig.signal << ": " << r.err;
            EXPECT_NE(r.err.find("the run was undone"), std::string::npos) << r.err;
            EXPECT_SAME_FILES(Snapshot(s.dir), before, command + " " + sig.signal);
        }
    }
}

// status while a maintenance run holds the folder, its journal on disk: it
// names the running command instead of calling its run cut off, and it
// neither waits for the run nor disturbs it.
TEST(RunSafety, StatusDuringARunNamesItAndNeverCallsItCutOff) {
    Site s, clean;
    ASSERT_EQ(Gavlin(clean.dir, {"maintenance"}).exit, 0);
    Options o;
    // The journal's first sync waits three seconds: the run is under way.
    o.prefix = {"strace", "-qq",         "-o", "/dev/null",
                "-e",     "trace=fsync", "-e", "inject=fsync:delay_enter=3000000:when=1"};
    Child run(s.dir, {"maintenance"}, o);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(s.dir / "gavlin.journal") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Outcome status = Gavlin(s.dir, {"status"});
    Outcome done = run.wait();
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(status.exit, 0) << status.err;
    // The process is the program under strace, a child of the test's child.
    EXPECT_NE(status.err.find("A Gavlin command is working on " + s.dir.string() + " (process "), std::string::npos)
        << status.err;
    EXPECT_NE(status.err.find(" --dir " + s.dir.string() + " maintenance); what follows was read while it works"),
              std::string::npos)
        << status.err;
    EXPECT_EQ(status.err.find("cut off"), std::string::npos) << status.err;
    EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), "status during maintenance");
}

// gavlin maintenance | head: the lines are lost, the run is not.
TEST(RunSafety, ClosedStandardOutputDoesNotStopARun) {
    for (std::string command : {"maintenance", "examine"}) {
        Site clean, piped;
        ASSERT_EQ(Gavlin(clean.dir, {command}).exit, 0);
        Options o;
        o.closedStdout = true;
        Outcome r = Gavlin(piped.dir, {command}, o);
        EXPECT_EQ(r.signal, 0) << command;
        EXPECT_SAME_FILES(Snapshot(piped.dir), Snapshot(clean.dir), command);
    }
}

// A full disk (a file-size limit) in the middle of a run: exit 1 with the
// file named, and the directory exactly as before; the next run does it all.
TEST(RunSafety, FullDiskLeavesTheDirectoryAsBefore) {
    const struct {
        const char* command;
        rlim_t limit;
        const char* namedFile;
    } cases[] = {
        {"maintenance", 200, ".out"},                                      // inside the first notice
        {"maintenance", 2 * AuctionRecord::Length - 100, "auctions.$$$"},  // while copying the two open auctions
        {"examine", 5 * AuctionRecord::Length - 100, "auctions.dat"},      // the new item does not fit
    };
    for (const auto& c : cases) {
        Site s, clean;
        ASSERT_EQ(Gavlin(clean.dir, {c.command}).exit, 0);
        const auto before = Snapshot(s.dir);
        Options o;
        o.fileSizeLimit = c.limit;
        Outcome r = Gavlin(s.dir, {c.command}, o);
        EXPECT_EQ(r.signal, 0) << c.command;
        EXPECT_EQ(r.exit, 1) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find(c.namedFile), std::string::npos) << r.err;
        EXPECT_SAME_FILES(Snapshot(s.dir), before, c.command + std::string(" ") + std::to_string(c.limit));
        EXPECT_EQ(Gavlin(s.dir, {c.command}).exit, 0);
        EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), c.command);
    }
}

// A named pipe, a directory or a device where a record file, a template or a
// message belongs gives a clear error (or is passed over), never a hang.
TEST(RunSafety, OnlyRegularFilesAreRead) {
    const struct {
        const char* file;
        const char* command;
        int exit;
    } cases[] = {
        {"category.dat", "make-all", 1},  {"reguser.dat", "examine", 1},  {"auctions.dat", "make-items", 1},
        {"2000.old", "maintenance", 1},   {"5.msg", "examine", 0},        {"reguser.dat", "maintenance", 1},
        {"reguser.dat", "make-items", 1}, {"reguser.dat", "make-all", 1}, {"category.dat", "make-main", 1},
    };
    for (const auto& c : cases) {
        for (const char* kind : {"fifo", "directory"}) {
            Site s;
            fs::remove(s.dir / c.file);
            if (std::string(kind) == "fifo")
                ASSERT_EQ(::mkfifo((s.dir / c.file).c_str(), 0644), 0);
            else
                fs::create_directory(s.dir / c.file);
            const auto before = Snapshot(s.dir);
            Outcome r = Gavlin(s.dir, {c.command});
            const std::string what = std::string(c.file) + " as a " + kind + ", " + c.command;
            EXPECT_EQ(r.exit, c.exit) << what << ": " << r.err;
            if (c.exit == 1) {
                EXPECT_NE(r.err.find(c.file), std::string::npos) << what << ": " << r.err;
                EXPECT_SAME_FILES(Snapshot(s.dir), before, what);
            } else {
                EXPECT_TRUE(fs::exists(s.dir / c.file)) << what;
            }
        }
    }
}

// A config.dat that is not a whole record is reported before the defaults
// (or its first record) are used, and it is never rewritten.
TEST(RunSafety, DamagedConfigIsReportedAndKept) {
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{ConfigRecord::Length + 7}}) {
        Site s;
        std::string bytes = ReadWholeFile(s.dir / "config.dat");
        bytes.resize(size, 'x');
        WriteWholeFile(s.dir / "config.dat", bytes);
        Outcome r = Gavlin(s.dir, {"make-main"});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_NE(r.err.find("config.dat is damaged"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::to_string(size) + " bytes"), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(s.dir / "config.dat"), bytes);
    }
}

namespace {

// strace that makes the calls of one kind on one file fail (or signals at
// them): -P limits both the tracing and the injection to that file.
Options Inject(const fs::path& file, const std::string& calls, const std::string& what) {
    Options o;
    o.prefix = {"strace", "-qq", "-o", "/dev/null", "-P", file.string(), "-e", "inject=" + calls + ":" + what};
    return o;
}

}  // namespace

// A run stopped by a full disk or a signal whose undo fails in its turn (an
// I/O error on the file it must remove or cut back): the command names what
// is left and says that the next command undoes it, never that nothing was
// stored or changed; the journal stays, and the next run ends as one clean run.
TEST(RunSafety, AnUndoThatFailsIsReportedAndTheNextCommandUndoesTheRest) {
    const struct {
        const char* command;
        const char* file;  // the file whose undo fails
        std::vector<std::string> inject;
        rlim_t limit;  // a file-size limit that stops the run, if any
        int exit;
        const char* left;  // the line naming it begins so
    } cases[] = {
        {"examine", "pass.2", {"unlink:error=EIO:when=2+"}, 5 * AuctionRecord::Length - 100, 1, "Could not delete "},
        {"maintenance",
         "2000.old",
         {"write:signal=TERM:when=1", "truncate:error=EIO"},
         RLIM_INFINITY,
         128 + SIGTERM,
         "Could not restore "},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.command) + ", undo of " + c.file;
        Site clean, s;
        ASSERT_EQ(Gavlin(clean.dir, {c.command}).exit, 0);
        Options o;
        o.prefix = {"strace", "-qq", "-o", "/dev/null", "-P", (s.dir / c.file).string()};
        for (const auto& i : c.inject) o.prefix.insert(o.prefix.end(), {"-e", "inject=" + i});
        o.fileSizeLimit = c.limit;
        Outcome r = Gavlin(s.dir, {c.command}, o);
        EXPECT_EQ(r.exit, c.exit) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.left + (s.dir / c.file).string() + ": Input/output error"), std::string::npos)
            << what << ": " << r.err;
        EXPECT_NE(r.err.find("next Gavlin command"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("nothing was stored"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("nothing was changed"), std::string::npos) << what << ": " << r.err;
        EXPECT_TRUE(fs::exists(s.dir / "gavlin.journal")) << what;
        Outcome again = Gavlin(s.dir, {c.command});
        EXPECT_EQ(again.exit, 0) << what << ", run again: " << again.err;
        EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), what);
    }
}

// A finishing step after the commit that fails (a read-only HTML/, an I/O
// error on one rename, a failed sync): the run is complete but not finished.
// The command ends with 1 and says what is left; the next command finishes it
// before anything else, and the directory ends as after one clean run.
TEST(RunSafety, AStepAfterTheCommitThatFailsIsReportedAndFinishedNext) {
    const struct {
        const char* command;
        const char* file;  // relative to the site; "" for the whole run
        const char* calls;
        const char* what;
        const char* left;  // what the message says is left
    } cases[] = {
        {"maintenance", "HTML/goneaaaa.htm", "unlink", "error=EROFS",
         "the pages of 1 closed auction are still in HTML"},
        {"maintenance", "auctions.$$$", "rename", "error=EIO", "auctions.dat still holds the 2 closed auctions"},
        {"maintenance", "", "rename", "error=EIO:when=2", "1 notice is not yet in the folder"},
        {"maintenance", "", "syncfs", "error=EIO:when=2", "not yet safely on disk"},
        {"examine", "1.msg", "unlink", "error=EIO", "1.msg"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.command) + ", " + c.calls + " of '" + c.file + "' " + c.what;
        Site clean, s;
        ASSERT_EQ(Gavlin(clean.dir, {c.command}).exit, 0);
        Options o;
        if (*c.file)
            o = Inject(s.dir / c.file, c.calls, c.what);
        else
            o.prefix = {"strace", "-qq",
                        "-o",     "/dev/null",
                        "-e",     "trace=" + std::string(c.calls),
                        "-e",     "inject=" + std::string(c.calls) + ":" + c.what};
        Outcome r = Gavlin(s.dir, {c.command}, o);
        EXPECT_EQ(r.exit, 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.left), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(r.err.find("next Gavlin command"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("undone"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("nothing was stored"), std::string::npos) << what << ": " << r.err;
        EXPECT_TRUE(fs::exists(s.dir / "gavlin.journal")) << what;
        Outcome next = Gavlin(s.dir, {"make-main"});
        EXPECT_EQ(next.exit, 0) << what << ", then make-main: " << next.err;
        ASSERT_EQ(Gavlin(clean.dir, {"make-main"}).exit, 0);
        EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), what);
    }
}

// A run that stops before it changed a file it noted (an archive it cannot
// open, and could not truncate either) is undone without touching that file,
// so the next command runs instead of failing on an undo it does not need.
TEST(RunSafety, AnUndoLeavesAloneWhatTheRunNeverChanged) {
    Site s, clean;
    ASSERT_EQ(Gavlin(clean.dir, {"maintenance"}).exit, 0);
    const auto before = Snapshot(s.dir);
    Outcome r = Gavlin(s.dir, {"maintenance"}, Inject(s.dir / "2000.old", "openat,truncate", "error=EACCES"));
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("2000.old"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("auctions.dat has not been changed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("by hand"), std::string::npos) << r.err;
    EXPECT_SAME_FILES(Snapshot(s.dir), before, "after the stopped run");
    Outcome again = Gavlin(s.dir, {"maintenance"});
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), "run again");
}

// A signal that comes after the commit (here while the journal is removed)
// stops nothing: the command says the run finished and keeps status 0, so
// that "maintenance && make-all" goes on.
TEST(RunSafety, ASignalAfterTheCommitSaysTheRunFinished) {
    for (std::string command : {"maintenance", "examine"}) {
        Site s, clean;
        ASSERT_EQ(Gavlin(clean.dir, {command}).exit, 0);
        Outcome r = Gavlin(s.dir, {command}, Inject(s.dir / "gavlin.journal", "unlink", "signal=TERM"));
        EXPECT_EQ(r.exit, 0) << command << ": " << r.err;
        EXPECT_NE(r.err.find("came after the run had finished"), std::string::npos) << command << ": " << r.err;
        EXPECT_EQ(r.err.find("undone"), std::string::npos) << command << ": " << r.err;
        EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), command);
    }
}

// Killed after an examination committed: the next command, whatever it is,
// finishes the batch and also removes pass.2 and pass.3, which hold the
// visitors' passwords.
TEST(RunSafety, RecoveryRemovesTheExaminationsWorkFiles) {
    Site s;
    Outcome killed = Gavlin(s.dir, {"examine"}, Inject(s.dir / "1.msg", "unlink", "signal=KILL"));
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    ASSERT_TRUE(fs::exists(s.dir / "pass.3"));
    Outcome next = Gavlin(s.dir, {"make-main"});
    EXPECT_EQ(next.exit, 0) << next.err;
    EXPECT_FALSE(fs::exists(s.dir / "pass.2"));
    EXPECT_FALSE(fs::exists(s.dir / "pass.3"));
    EXPECT_FALSE(fs::exists(s.dir / "1.msg"));
    EXPECT_FALSE(fs::exists(s.dir / "gavlin.journal"));
}

// A symbolic link planted as the work copy auctions.$$$ does not redirect
// the copy: the file it points to stays as it is and auctions.dat stays a file.
TEST(RunSafety, APlantedWorkCopyLinkIsNotFollowed) {
    Site s, clean;
    ASSERT_EQ(Gavlin(clean.dir, {"maintenance"}).exit, 0);
    const fs::path victim = s.tmp / "victim.txt";
    WriteWholeFile(victim, "not Gavlin's\n");
    fs::create_symlink(victim, s.dir / "auctions.$$$");
    Outcome r = Gavlin(s.dir, {"maintenance"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(victim), "not Gavlin's\n");
    EXPECT_FALSE(fs::is_symlink(s.dir / "auctions.dat"));
    EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), "maintenance with a planted link");
}

// A sync that fails before the commit fails the run like a write does: exit
// 1, the directory as before, and the next run does it all once.
TEST(RunSafety, AFailedSyncBeforeTheCommitStopsTheRun) {
    for (const char* inject : {"fsync:error=EIO:when=1", "fsync:error=EIO:when=3", "syncfs:error=EIO:when=1"}) {
        Site s, clean;
        ASSERT_EQ(Gavlin(clean.dir, {"maintenance"}).exit, 0);
        const auto before = Snapshot(s.dir);
        const std::string call = std::string(inject).substr(0, std::string(inject).find(':'));
        Options o;
        o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e", std::string("inject=") + inject};
        Outcome r = Gavlin(s.dir, {"maintenance"}, o);
        EXPECT_EQ(r.exit, 1) << inject << ": " << r.err;
        EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << inject << ": " << r.err;
        EXPECT_SAME_FILES(Snapshot(s.dir), before, inject);
        EXPECT_EQ(Gavlin(s.dir, {"maintenance"}).exit, 0) << inject;
        EXPECT_SAME_FILES(Snapshot(s.dir), Snapshot(clean.dir), inject);
    }
}
