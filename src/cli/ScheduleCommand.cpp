// gavlin schedule on | off | status: the round on a timer of the systemd user
// manager, for a site that runs without the windows open. The units come with
// the installation (gavlin-round.timer and gavlin-round.service); `on` names
// this site in a drop-in of the service and enables the timer.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/FileError.h"
#include "store/RecordFile.h"

// The process environment, passed to posix_spawnp so the child gets this process's variables.
extern char** environ;

namespace gavlin {

namespace fs = std::filesystem;

namespace {

const char* const kTimer = "gavlin-round.timer";
// The prefix of the drop-in line that names the site. DropInText writes it and ScheduledSite
// searches for it, so both must use exactly this text.
const char* const kEnvironmentLine = "Environment=\"GAVLIN_DIR=";

// What one run of an external program gave: whether it started, its exit status, and its combined
// output, capped at about 64 KiB and with trailing newlines removed.
struct ToolRun {
    bool started = false;  // false: the program is not there (or could not start)
    int status = -1;       // the exit status; -1 when it did not end normally
    std::string output;    // standard output and standard error together
    std::string firstLine() const { return output.substr(0, output.find('\n')); }
};

// Runs a program found on PATH, with no input, and collects what it prints.
ToolRun RunTool(const std::vector<std::string>& args) {
    ToolRun run;
    int fd[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 actions below give the child its
    // own copies on descriptors 1 and 2, which do not carry that flag.
    if (::pipe2(fd, O_CLOEXEC) != 0) {
        run.output = std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that asks a question reads end of input instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fd[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd[1]);
    // posix_spawnp returns the error number itself rather than setting errno, so rc is what goes
    // to strerror.
    if (rc != 0) {
        ::close(fd[0]);
        run.output = std::strerror(rc);
        return run;
    }
    run.started = true;
    // A manager that does not answer must not hold the command for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd p{fd[0], POLLIN, 0};
    char buf[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // When the 60 seconds are up, the child is killed and reading stops. waitpid below reaps
        // it, and status becomes -1 because it did not exit normally.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            run.output += "(no answer for 60 seconds)";
            break;
        }
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // A poll interrupted by a signal waits again with the time that is left; a timeout loops
        // back to the deadline check.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        const ssize_t got = ::read(fd[0], buf, sizeof buf);
        if (got > 0) {
            // Output beyond 64 KiB is read and dropped, so the child never blocks on a full pipe.
            if (run.output.size() < 65536) run.output.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd[0]);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r')) run.output.pop_back();
    return run;
}

ToolRun Systemctl(std::vector<std::string> args) {
    // Every call goes to the user's manager (--user), never to the system manager.
    args.insert(args.begin(), {"systemctl", "--user"});
    return RunTool(args);
}

// The drop-in lives under XDG_CONFIG_HOME when that is set and not empty, else under HOME/.config;
// when neither is set, the path is relative to the working directory.
fs::path DropInPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const fs::path base = config && *config ? fs::path(config) : fs::path(home ? home : "") / ".config";
    return base / "systemd" / "user" / "gavlin-round.service.d" / "site.conf";
}

// A value inside a quoted systemd setting: "%" starts a specifier, "\" and '"' are escaped.
std::string UnitQuoted(const std::string& text) {
    std::string out;
    for (char ch : text) {
        // Example: a"b%c becomes a\"b%%c.
        if (ch == '%') out += '%';
        if (ch == '\\' || ch == '"') out += '\\';
        out += ch;
    }
    return out;
}

// Reverses UnitQuoted: a backslash or percent is dropped and the character after it is kept, so \"
// gives " and %% gives %. A lone backslash or percent at the very end stays.
std::string UnitUnquoted(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '\\' || text[i] == '%') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string DropInText(const fs::path& dir) {
    std::string path = dir.string(), workingDir;
    // WorkingDirectory takes the path unquoted, so only % is doubled there.
    for (char ch : path) workingDir += ch == '%' ? std::string("%%") : std::string(1, ch);
    return "# Written by gavlin schedule on: the site whose round gavlin-round.timer runs.\n"
           "[Service]\n" +
           std::string(kEnvironmentLine) + UnitQuoted(path) + "\"\nWorkingDirectory=" + workingDir + "\n";
}

// The site a drop-in names, or empty.
std::string ScheduledSite(const std::string& dropIn) {
    // Reads the value from just after the Environment prefix up to the closing quote at the end of
    // the line, then unescapes it. A drop-in without that line names no site.
    const auto at = dropIn.find(kEnvironmentLine);
    if (at == std::string::npos) return {};
    const auto start = at + std::string(kEnvironmentLine).size();
    const auto end = dropIn.find("\"\n", start);
    return end == std::string::npos ? std::string() : UnitUnquoted(dropIn.substr(start, end - start));
}

std::string ReadIfThere(const fs::path& file) {
    std::error_code ec;
    // A missing file reads as empty, and so does a file whose existence check itself fails; a
    // failed read of a file that exists throws FileError.
    return fs::exists(file, ec) ? ReadWholeFile(file) : std::string();
}

// A word for a shell: in single quotes unless plain.
std::string ShellWord(const std::string& word) {
    // A plain word holds only letters, digits and / . _ - +. Any other word, the empty word
    // included, is put in single quotes, with each quote inside it written as '\'' (close, escaped
    // quote, reopen). Example: it's becomes 'it'\''s'.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
            std::string::npos)
        return word;
    std::string out = "'";
    for (char ch : word) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// The crontab line that does what the timer does; "%" ends a cron command unless escaped.
std::string CrontabLine(const fs::path& dir) {
    std::error_code ec;
    // Uses this program's own path when /proc/self/exe names a file called gavlin; otherwise the
    // line relies on gavlin being on cron's PATH.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.filename() != "gavlin") program = "gavlin";
    std::string line =
                    "*/15 * * * * " + ShellWord(program.string()) + " --dir " + ShellWord(dir.string()) + " -q round",
                escaped;
    // Cron turns an unescaped % into a line break, so each % is written as \%.
    for (char ch : line) escaped += ch == '%' ? std::string("\\%") : std::string(1, ch);
    return escaped;
}

// Says that systemctl --user could not be used and offers the crontab alternative, or, when
// turning off, how to remove the cron line; it always returns 1.
int NoUserManager(const CliContext& c, const ToolRun& run, bool turningOff) {
    c.err << "gavlin: schedule: there is no systemd user manager to ask (systemctl --user: "
          << (run.started ? run.firstLine() : "systemctl could not be started: " + run.output) << ").\n";
    if (turningOff)
        c.err << "If the round runs from cron, remove its line with 'crontab -e'.\n";
    else
        c.err << "Instead, add this line to your crontab ('crontab -e') to run the round every 15 minutes:\n"
              << CrontabLine(c.dir) << '\n';
    c.err << std::flush;
    c.summarize("schedule: no systemd user manager");
    return 1;
}

void PutDropIn(const fs::path& file, const std::string& text) {
    // Empty text deletes the drop-in; std::filesystem::remove reports no error for a file that is
    // not there.
    if (text.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) throw FileError(file, "delete", ec.value());
        return;
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The drop-in folder and any missing parents are created before the file is written with mode
    // 0644.
    if (ec) throw FileError(file.parent_path(), "create", ec.value());
    WriteWholeFile(file, text, 0644);
}

int On(const CliContext& c) {
    const fs::path file = DropInPath();
    // The old drop-in is kept in memory so that it can be restored if enabling fails.
    const std::string old = ReadIfThere(file);
    // Asked first, so that nothing is written where there is no manager to read it.
    if (ToolRun probe = Systemctl({"daemon-reload"}); !probe.started || probe.status != 0)
        return NoUserManager(c, probe, false);
    PutDropIn(file, DropInText(c.dir));
    // Reloads so the manager reads the new drop-in before the timer starts.
    Systemctl({"daemon-reload"});
    // --now enables the timer and starts it in the same call.
    ToolRun enable = Systemctl({"enable", "--now", kTimer});
    if (!enable.started || enable.status != 0) {
        // Rolls back: the old drop-in is written again, or deleted when there was none, because
        // empty text removes the file.
        PutDropIn(file, old);
        Systemctl({"daemon-reload"});
        c.err << "gavlin: schedule: the timer could not be enabled (systemctl --user enable --now " << kTimer << ": "
              << enable.firstLine() << ").\n"
              << "The timer and its service are installed with Gavlin (the package, or cmake --install); "
                 "a program run from its build folder has none. Instead, add this line to your crontab "
                 "('crontab -e'):\n"
              << CrontabLine(c.dir) << '\n'
              << std::flush;
        c.summarize("schedule: not turned on, the timer could not be enabled");
        return 1;
    }
    const std::string before = ScheduledSite(old);
    c.out << "The round of " << c.dir.string()
          << " now runs every 15 minutes while you are logged in (gavlin -q round, systemd user timer " << kTimer
          << ").\n";
    // The previous site is named when the drop-in pointed elsewhere, since one drop-in holds one
    // site.
    if (!before.empty() && fs::path(before) != c.dir) c.out << "It replaces the round of " << before << ".\n";
    c.out << "To run it also while you are logged out: loginctl enable-linger. Its lines go to the site's "
             "gavlin.log.\n"
          << std::flush;
    c.summarize("schedule: on, every 15 minutes");
    return 0;
}

int Off(const CliContext& c) {
    // The timer is disabled before the drop-in is removed, so a failed disable leaves the schedule
    // as it was.
    ToolRun disable = Systemctl({"disable", "--now", kTimer});
    if (!disable.started) return NoUserManager(c, disable, true);
    // A failure whose output mentions the bus connection is taken to mean there is no user
    // manager, rather than a failed disable.
    const bool noManager = disable.status != 0 && disable.output.find("connect to bus") != std::string::npos;
    if (noManager) return NoUserManager(c, disable, true);
    if (disable.status != 0) {
        c.err << "gavlin: schedule: the timer could not be disabled (systemctl --user disable --now " << kTimer << ": "
              << disable.firstLine() << ").\n"
              << std::flush;
        c.summarize("schedule: not turned off");
        return 1;
    }
    // Only after a successful disable does the drop-in go, followed by a reload so the manager
    // drops it too.
    PutDropIn(DropInPath(), "");
    Systemctl({"daemon-reload"});
    c.out << "The round is no longer scheduled; the windows' own round (round.every-minutes) is not affected.\n"
          << std::flush;
    c.summarize("schedule: off");
    return 0;
}

int Status(const CliContext& c) {
    // Only the printed first line decides the state here; the exit status of is-enabled is not
    // examined.
    ToolRun enabled = Systemctl({"is-enabled", kTimer});
    if (!enabled.started || enabled.output.find("connect to bus") != std::string::npos)
        return NoUserManager(c, enabled, false);
    const std::string state = enabled.firstLine();
    const std::string site = ScheduledSite(ReadIfThere(DropInPath()));
    // A missing unit shows as 'not-found' or as a message containing 'No such file'; either one
    // means the timer is not installed.
    if (state.find("No such file") != std::string::npos || state == "not-found") {
        c.out << "The round is not scheduled: the timer " << kTimer
              << " is not installed (it comes with the package, or cmake --install).\n"
              << std::flush;
        c.summarize("schedule: off, no timer installed");
        return 0;
    }
    if (state != "enabled") {
        c.out << "The round is not scheduled (" << kTimer << ": " << (state.empty() ? "unknown" : state)
              << "); 'gavlin schedule on' schedules it.\n"
              << std::flush;
        c.summarize("schedule: off");
        return 0;
    }
    c.out << "The round is scheduled: gavlin -q round in " << (site.empty() ? "the default site folder" : site)
          << ", by the systemd user timer " << kTimer << ".\n";
    // Warns when the scheduled site is a different folder from the one this command was run for.
    if (!site.empty() && fs::path(site) != c.dir)
        c.out << "That is another site than " << c.dir.string() << ", whose round is not scheduled.\n";
    // Asks the manager for the timer's next elapse time; it is shown only when the call succeeds
    // and prints something.
    ToolRun next = Systemctl({"show", kTimer, "--property=NextElapseUSecRealtime", "--value"});
    if (next.started && next.status == 0 && !next.firstLine().empty())
        c.out << "Next round: " << next.firstLine() << '\n';
    c.out << std::flush;
    c.summarize("schedule: on");
    return 0;
}

}  // namespace

int CmdSchedule(const CliContext& c) {
    // With no option the command reports the status.
    std::string what = c.options.empty() ? "status" : c.options.front();
    if (c.options.size() > 1) {
        c.err << "gavlin: schedule takes one of on, off or status. Try 'gavlin --help'.\n" << std::flush;
        return 2;
    }
    // A FileError from reading or writing the drop-in ends the command with 1 and a summary line.
    try {
        if (what == "on") return On(c);
        if (what == "off") return Off(c);
        return Status(c);
    } catch (const FileError& e) {
        c.err << e.what() << '\n' << std::flush;
        c.summarize("schedule: failed");
        return 1;
    }
}

}  // namespace gavlin
