// The program as a user starts it: its command line, its directory rules,
// its answer without a display, its output on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "store/RecordFile.h"
#include "support/TempDir.h"

using gavlin::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The default status of -1 is also what Gavlin and GavlinOnTerminal return when a pipe or fork
// fails.
struct Outcome {
    int status = -1;  // exit status, or -1 when killed by a signal or timed out
    std::string out, err;
};

using Env = std::map<std::string, std::string>;

// The environment of a user without a desktop session, plus extra.
std::vector<std::string> Environment(const Env& extra) {
    // A fixed PATH, a HOME that does not exist, the C locale and no DISPLAY. Entries in extra
    // override these, and an empty value drops the variable entirely, which the {"HOME", ""} case
    // relies on.
    Env env = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent-home"}, {"LANG", "C"}};
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env)
        if (!v.empty()) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Stops at end of file, at a read error (EIO on a pseudo-terminal once the child is gone), or
// after 30 seconds without data.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;  // a hung program fails the test, it does not hang it
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Checks up to 3000 times at 10 ms intervals, about 30 seconds, then kills and reaps the child.
// Both a timeout and a death by signal give -1.
int Wait(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// dup2 puts the write ends of the pipes on the child's standard output and standard error. The
// originals are closed on execve because of O_CLOEXEC, and the parent closes its copies, so
// ReadAll sees end of file once the child exits.
Outcome Gavlin(std::vector<std::string> args, const Env& extra = {}) {
    args.insert(args.begin(), GAVLIN_PROGRAM);
    std::vector<std::string> env = Environment(extra);
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome r;
    r.err = ReadAll(err[0]);  // the commands here write little, so one pipe cannot fill up meanwhile
    r.out = ReadAll(out[0]);
    ::close(out[0]);
    ::close(err[0]);
    r.status = Wait(pid);
    return r;
}

// Runs the program on a terminal (a pseudo-terminal); both streams arrive together.
Outcome GavlinOnTerminal(std::vector<std::string> args, const Env& extra) {
    args.insert(args.begin(), GAVLIN_PROGRAM);
    std::vector<std::string> env = Environment(extra);
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    int master = -1;
    // Both streams go to the one terminal, so all output lands in r.out and r.err stays empty.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Outcome r;
    r.out = ReadAll(master);  // ends with EIO once the program has gone
    ::close(master);
    r.status = Wait(pid);
    return r;
}

}  // namespace

TEST(Program, VersionAndHelp) {
    Outcome version = Gavlin({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "gavlin 1.0\n");
    for (const char* help : {"-h", "--help"}) {
        Outcome r = Gavlin({help});
        EXPECT_EQ(r.status, 0) << help;
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the usage line.
        EXPECT_EQ(r.out.rfind("Usage: gavlin", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("-h, --help"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

// Each bad command line must give status 2, exactly one line on standard error and nothing on
// standard output.
TEST(Program, UsageErrorIsOneLineAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"--bogus"}, "gavlin: unknown option '--bogus'. Try 'gavlin --help'.\n"},
        {{"frobnicate"}, "gavlin: unknown command 'frobnicate'. Try 'gavlin --help'.\n"},
        {{"--dir"}, "gavlin: --dir needs a directory. Try 'gavlin --help'.\n"},
        {{"examine", "more"}, "gavlin: unexpected argument 'more' after the command 'examine'. Try 'gavlin --help'.\n"},
    };
    for (const Case& c : cases) {
        Outcome r = Gavlin(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Program, WithoutADisplayOneLineAndStatusOne) {
    TempDir d;
    // With no command the program would open its windows, and the minimal environment has no
    // DISPLAY.
    Outcome r = Gavlin({"--dir", d.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "no display: the windows need a desktop session; the commands in 'gavlin --help' run without one\n");
    // A local X display that nobody serves is no better.
    Outcome gone = Gavlin({"--dir", d.path().string()}, {{"DISPLAY", ":4711"}});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("no display: the X display :4711 does not answer"), std::string::npos) << gone.err;
}

// The cases show the order of choice: --dir over GAVLIN_DIR, GAVLIN_DIR over XDG_DATA_HOME/gavlin,
// and XDG_DATA_HOME over HOME/.local/share/gavlin.
TEST(Program, SiteLivesInTheChosenDirectoryOrTheDataFolder) {
    TempDir d;
    fs::create_directories(d / "home");
    fs::create_directories(d / "site");
    fs::create_directories(d / "other");
    const std::string home = (d / "home").string(), xdg = (d / "xdg").string();
    struct Case {
        std::vector<std::string> args;
        Env env;
        fs::path site;
    } cases[] = {
        {{"make-main"}, {{"HOME", home}}, d / "home" / ".local" / "share" / "gavlin"},
        {{"make-main"}, {{"HOME", home}, {"XDG_DATA_HOME", xdg}}, d / "xdg" / "gavlin"},
        {{"make-main"}, {{"HOME", home}, {"XDG_DATA_HOME", xdg}, {"GAVLIN_DIR", (d / "site").string()}}, d / "site"},
        {{"--dir", (d / "other").string(), "make-main"},
         {{"HOME", home}, {"GAVLIN_DIR", (d / "site").string()}},
         d / "other"},
    };
    for (const Case& c : cases) {
        Outcome r = Gavlin(c.args, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        // A config.dat of the expected size and the generated page show that the site was built in
        // that directory.
        EXPECT_EQ(fs::file_size(c.site / "config.dat"), 6417u) << c.site;
        EXPECT_TRUE(fs::exists(c.site / "HTML" / "gavlin.htm")) << c.site;
    }
}

TEST(Program, DirectoryErrorsSayWhatIsWrong) {
    TempDir d;
    d.write("plain", "x");
    // A plain file given as --dir.
    Outcome file = Gavlin({"--dir", (d / "plain").string(), "make-all"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err,
              (d / "plain").string() + " is not a directory. Name the directory of the site with --dir DIR.\n");
    Outcome missing = Gavlin({"make-all"}, {{"GAVLIN_DIR", (d / "gone").string()}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(d.exists("gone"));  // a chosen directory is not made behind the operator's back
    // With no HOME and no other directory given, the error points the operator to --dir.
    Outcome noHome = Gavlin({"make-all"}, {{"HOME", ""}});
    EXPECT_EQ(noHome.status, 1);
    EXPECT_NE(noHome.err.find("--dir"), std::string::npos) << noHome.err;
}

// -q silences status lines and the texts that only inform; an error still
// reaches standard error.
TEST(Program, QuietSilencesStatusLinesNotErrors) {
    TempDir d;
    Outcome quiet = Gavlin({"-q", "--dir", d.path().string(), "make-all"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    // On an empty site, maintenance only informs ("No Auctions Currently on File"), which quiet
    // suppresses.
    Outcome informs = Gavlin({"--quiet", "--dir", d.path().string(), "maintenance"});
    EXPECT_EQ(informs.status, 0);
    EXPECT_EQ(informs.err, "");
    Outcome loud = Gavlin({"--dir", d.path().string(), "maintenance"});
    EXPECT_EQ(loud.err, "No Auctions Currently on File\n");
    // Even with quiet on, the warning about the damaged file reaches standard error.
    d.write("config.dat", std::string(100, 'x'));  // damaged: not a whole record
    Outcome warned = Gavlin({"--quiet", "--dir", d.path().string(), "maintenance"});
    EXPECT_EQ(warned.out, "");
    EXPECT_NE(warned.err.find("config.dat"), std::string::npos) << warned.err;
}

TEST(Program, OnAUtf8TerminalRecordTextShowsItsAccents) {
    TempDir d;
    gavlin::AuctionRecord a;
    // The record holds é as the single Latin-1 byte 0xE9. On a UTF-8 terminal it must appear as
    // the two bytes C3 A9, and the CR LF must appear as the escaped text \r\n.
    a.Description = "Antique \xE9t\xE9\r\nchair";
    a.EndYear = "2000";
    a.EndMonth = "1";
    a.EndDay = "1";
    a.FileName = "abcdefgh.htm";
    gavlin::AppendRecord(d / "auctions.dat", a);
    // An installed locale, and one that is only named (not generated on this machine).
    for (const char* lang : {"C.UTF-8", "xx_YY.UTF-8"}) {
        // Each locale runs on a fresh copy, so both runs start from the same record.
        TempDir copy;
        fs::copy_file(d / "auctions.dat", copy / "auctions.dat");
        Outcome r = GavlinOnTerminal({"--dir", copy.path().string(), "maintenance"}, {{"LANG", lang}});
        EXPECT_EQ(r.status, 0) << r.out;
        // The line ends in \r\n because the terminal turns each newline into CR LF.
        EXPECT_NE(r.out.find("Checking Auction Antique \xC3\xA9t\xC3\xA9\\r\\nchair\r\n"), std::string::npos)
            << lang << ": " << r.out;
        EXPECT_NE(r.out.find("%"), std::string::npos) << r.out;  // the progress, on the terminal only
    }
}
