#include "cli/Cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/Commands.h"
#include "cli/SiteLog.h"
#include "html/Theme.h"
#include "platform/FileError.h"
#include "platform/Interrupt.h"
#include "platform/Locations.h"
#include "store/AppDir.h"
#include "store/Journal.h"
#include "store/NoticeSettings.h"
#include "store/SiteLock.h"

namespace gavlin {

namespace {

struct CommandEntry {
    const char* name;
    const char* what;
    int (*run)(const CliContext&);
    bool locks = true;              // reads or writes records: holds the directory's lock while it runs
    const char* options = nullptr;  // the options the command takes, separated by blanks
    int arguments = 0;              // how many words may follow the command (validate user KEY)
    bool lists = false;             // its output is a listing, which -q does not silence
    // The options the arguments follow (config set NAME VALUE), separated by blanks, if any.
    const char* argumentsAfter = nullptr;
    // Changes nothing in the site folder (also with --dry-run, for a command that
    // takes it): no lock, which would keep a running round waiting or make this
    // one wait, no start-up files, no log lines.
    bool readOnly = false;
};

// Whether the command line so far lets the command take one more argument.
bool TakesArgument(const CommandEntry& c, const std::vector<std::string>& given, int arguments) {
    if (c.arguments <= arguments) return false;
    if (!c.argumentsAfter) return true;
    return !given.empty() &&
           (std::string(" ") + c.argumentsAfter + " ").find(" " + given.front() + " ") != std::string::npos;
}

// The short form of an option, for the commands that take the long one.
const char* LongOption(const std::string& a) {
    return a == "-n" ? "--dry-run" : nullptr;
}

// Whether the command takes the option; an option written NAME=VALUE in the list takes a value.
bool TakesOption(const CommandEntry& c, const std::string& name, bool& valued) {
    if (!c.options) return false;
    std::string list = std::string(" ") + c.options + " ";
    valued = list.find(" " + name + "=VALUE ") != std::string::npos;
    return valued || list.find(" " + name + " ") != std::string::npos;
}

const CommandEntry kCommands[] = {
    {"make-all", "make all necessary HTML files", CmdMakeAll},
    {"make-items", "create the individual auction pages", CmdMakeItems},
    {"make-categories", "create the category pages", CmdMakeCategories},
    {"make-main", "make the main menu page", CmdMakeMain},
    {"make-register", "make the user registration form page", CmdMakeRegister},
    {"make-inform", "make the new items input form page", CmdMakeInform},
    {"examine", "examine the message files in the directory, then delete them", CmdExamine},
    {"maintenance", "run system maintenance: close the ended auctions", CmdMaintenance},
    {"retrieve", "fetch the mailbox's messages and examine them (Connect)", CmdRetrieve, true},
    {"send", "send the outgoing notice files", CmdSend, true},
    {"upload",
     "FTP the HTML files to the server (--changed: only what changed; --verify: and what the server lacks; "
     "--connections N; -n, --dry-run: only say what it would send and delete)",
     CmdUpload, true, "--changed --verify --connections=VALUE --dry-run"},
    {"round",
     "the daily round: retrieve, maintenance, make-all, upload --changed, send (-n, --dry-run: only say what each "
     "step would do)",
     CmdRound, true, "--dry-run"},
    {"status",
     "what a round would do now, changing nothing: mail waiting, notices, auctions ended and ending, pages "
     "changed since the last upload, the last round (--offline: without asking the mail server)",
     CmdStatus, false, "--offline", 0, true, nullptr, true},
    {"users",
     "list the users, one a line: alias, name, e-mail, flag (--unvalidated: only those); delete KEY: delete the "
     "user KEY (alias or e-mail) as the user window does",
     CmdUsers, true, "--unvalidated delete", 1, true, "delete"},
    {"items",
     "list the items, one a line: page, flag, name, end, top bid (--unvalidated: only those); delete KEY: delete "
     "the item KEY (page name) and its page as the auction window does; picture KEY FILE: make the photo FILE "
     "(JPEG, PNG or WebP) the picture of the item KEY, as the auction window's Picture button does",
     CmdItems, true, "--unvalidated delete picture", 2, true, "delete picture"},
    {"categories",
     "list the categories, one a line: name, header, footer, sponsor text; add NAME [--header F] [--footer F] "
     "[--url U]; rename OLD NEW; delete NAME: as the category window does",
     CmdCategories, true, "list add rename delete --header=VALUE --footer=VALUE --url=VALUE", 2, true,
     "add rename delete"},
    {"validate", "validate user KEY (alias or e-mail) or validate item KEY (page name)", CmdValidate, true, nullptr, 2},
    {"config",
     "show: every setting by name (passwords only as set or unset); check: log on to the POP3, SMTP and FTP "
     "servers with the settings (sends nothing); set NAME VALUE: change one setting as the configuration "
     "window's Save does (NAME as show prints it; VALUE - reads it from standard input, for a password)",
     CmdConfig, true, "show check set", 2, true, "set"},
    // Changes the user's systemd settings, not the site: no lock, so a round under way does not hold it up.
    {"schedule",
     "on: run the round every 15 minutes on a systemd user timer (gavlin-round.timer) for this site; off: no "
     "longer; status: whether it is scheduled and when next",
     CmdSchedule, false, "on off status"},
    {"init",
     "set up a new site: asks for the site's name and address, the mail account, the web space, the public "
     "address and the first categories on a terminal; or takes them as options (--site-name, --address, "
     "--pop3-host, --pop3-port, --pop3-tls ssl|starttls|none, --pop3-user, --pop3-password, the same for smtp, "
     "--web-protocol ftp|ftp-tls|ftps|sftp, --web-host, --web-dir, --web-user, --web-password, --public-address, "
     "--category NAME, repeated; a password - is read from standard input) and asks nothing with --yes or when "
     "standard input is no terminal; --check: test the settings as config check does",
     CmdInit, true,
     "--yes --check --site-name=VALUE --address=VALUE --pop3-host=VALUE --pop3-port=VALUE --pop3-tls=VALUE "
     "--pop3-user=VALUE --pop3-password=VALUE --smtp-host=VALUE --smtp-port=VALUE --smtp-tls=VALUE "
     "--smtp-user=VALUE --smtp-password=VALUE --web-protocol=VALUE --web-host=VALUE --web-dir=VALUE "
     "--web-user=VALUE --web-password=VALUE --public-address=VALUE --category=VALUE --categories=VALUE"},
    {"theme", "theme install: use the modern look (templates for phones, forms without a mail program)", CmdTheme, true,
     "install"},
};

const CommandEntry* Find(const std::string& name) {
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// What the files of the site are now, to tell whether they changed while a
// command that changes nothing read them: the names, sizes and times of the
// folder's files and its pages (not the log, which a running command writes
// to all the time), and whether a run is half-way (its journal is there).
std::string Fingerprint(const std::filesystem::path& dir) {
    std::string print;
    for (const auto& folder : {dir, dir / "HTML"}) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(kLogFileName, 0) == 0) continue;
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            print += name + '/' + std::to_string(st.st_size) + '/' + std::to_string(st.st_mtim.tv_sec) + '.' +
                     std::to_string(st.st_mtim.tv_nsec) + '\n';
        }
        print += '\n';
    }
    return print;
}

int RunEntry(const CommandEntry& entry, const std::filesystem::path& dir, std::ostream& out, std::ostream& err,
             std::ostream& info, const RunOptions& run) {
    try {
        return entry.run(CliContext{dir, out, err, run.commandOptions, &info, nullptr});
    } catch (const std::exception& e) {
        err << "gavlin: " << entry.name << " was stopped by an unexpected error: " << e.what() << '\n';
    } catch (...) {
        err << "gavlin: " << entry.name << " was stopped by an unexpected error.\n";
    }
    return 1;
}

// A command that changes nothing: the same console, but no lock, no start-up
// files and no log, so the folder stays byte for byte (and every timestamp)
// as it was.
int RunReadOnly(const CommandEntry& entry, const std::filesystem::path& dir, std::ostream& out, std::ostream& err,
                const RunOptions& run) {
    const ConsoleOptions& console = run.console;
    ProgressLine progress(err, console.errIsTerminal && !console.quiet);
    // What it would do is the whole answer, which -q does not silence.
    ConsoleStream statusOut(out, console, console.outIsTerminal, false, &progress);
    ConsoleStream messageErr(err, console, console.errIsTerminal, false, &progress);
    ConsoleStream infoErr(err, console, console.errIsTerminal, console.quiet, &progress);
    const auto holder = FindLockHolder(dir);
    if (!holder) {
        if (std::error_code ec; std::filesystem::exists(dir / kJournalFileName, ec)) {
            // What the next locking command would finish or undo first.
            messageErr << "An earlier run in " << dir.string()
                       << " was cut off; the next command that works on the site finishes or undoes it first, so "
                          "what follows may change.\n"
                       << std::flush;
        }
        return RunEntry(entry, dir, statusOut, messageErr, infoErr, run);
    }
    // A run that holds the lock is under way, not cut off: name it, and read
    // the files at a moment when they are whole (no run half-way) and stay
    // the same from the start of the reading to its end.
    const std::string who = "A Gavlin command is working on " + dir.string() + " (process " +
                            std::to_string(holder->pid) +
                            (holder->commandLine.empty() ? "" : ": " + holder->commandLine) + ")";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        const std::string before = Fingerprint(dir);
        std::error_code ec;
        if (!std::filesystem::exists(dir / kJournalFileName, ec)) {
            std::ostringstream outText, errText, infoText;
            const int rc = RunEntry(entry, dir, outText, errText, infoText, run);
            if (Fingerprint(dir) == before && !std::filesystem::exists(dir / kJournalFileName, ec)) {
                messageErr << who << "; what follows was read while it works, at a moment when its files were whole.\n"
                           << std::flush;
                statusOut << outText.str() << std::flush;
                messageErr << errText.str() << std::flush;
                infoErr << infoText.str() << std::flush;
                return rc;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    messageErr << who << "; its files kept changing, so they could not be read whole. Try again when it has ended.\n"
               << std::flush;
    return kExitBusy;
}

}  // namespace

std::string UsageText() {
    std::string s =
        "Usage: gavlin [--dir DIR] [--wait SECONDS] [-q] [COMMAND]\n"
        "\n"
        "Without a command, opens the windows (a desktop session is needed); the\n"
        "commands run without one. DIR is the application directory, where the site\n"
        "lives (default: $GAVLIN_DIR, else $XDG_DATA_HOME/gavlin, normally\n"
        "~/.local/share/gavlin, made on first start).\n"
        "\n"
        "Commands:\n";
    // Descriptions wrap at word boundaries to fit a terminal of 80 columns.
    const std::size_t indent = 19, width = 79;
    for (const auto& c : kCommands) {
        std::string line = "  " + std::string(c.name);
        line.resize(indent, ' ');
        std::size_t used = indent;
        const std::string what = c.what;
        for (std::size_t at = 0; at < what.size();) {
            std::size_t end = what.find(' ', at);
            if (end == std::string::npos) end = what.size();
            const std::string word = what.substr(at, end - at);
            if (used > indent && used + 1 + word.size() > width) {
                s += line + "\n";
                line.assign(indent, ' ');
                used = indent;
            }
            if (used > indent) {
                line += ' ';
                ++used;
            }
            line += word;
            used += word.size();
            at = end + 1;
        }
        s += line + "\n";
    }
    s += "\nOptions of a command, after it:\n"
         "  -n, --dry-run    round, upload: say what would be done, and do nothing\n"
         "  --offline        status: without asking the mail server\n";
    s += "\nOptions:\n"
         "  --dir DIR        use DIR as the application directory\n"
         "  --wait SECONDS   wait up to SECONDS for a directory that another Gavlin is using\n"
         "  -q, --quiet      print no status lines and no progress (errors still go to\n"
         "                   standard error)\n"
         "  -h, --help       show this text and exit\n"
         "  --version        show the version and exit\n"
         "\n"
         "Exit status: 0 after a normal end, 1 after an error (also when a run was done but\n"
         "its last steps failed: the next command finishes them), 2 for a usage error, 75\n"
         "when another Gavlin is using the directory, 128 + N after signal N undid a run.\n";
    return s;
}

std::string VersionText() {
    return "gavlin 1.0\n";
}

std::string UsageErrorLine(const std::string& error) {
    return "gavlin: " + error + ". Try 'gavlin --help'.\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    auto fail = [&](std::string why) {
        cl.action = CommandLine::Action::UsageError;
        cl.error = std::move(why);
        return cl;
    };
    int arguments = 0;
    bool optionsEnded = false;  // after "--" every word is an argument of the command
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Once a command's arguments have begun, a word is one even where it
        // spells an option of the command (config set FTPUploadDirectory show);
        // "-" (read standard input) is one, and after "--" so is every word.
        const CommandEntry* taking = Find(cl.command);
        if (taking && TakesArgument(*taking, cl.commandOptions, arguments) &&
            (optionsEnded || a == "-" || (arguments > 0 && (a.empty() || a[0] != '-')))) {
            ++arguments;
            cl.commandOptions.push_back(a);
            continue;
        }
        if (a == "--" && taking && TakesArgument(*taking, cl.commandOptions, arguments) && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (a == "--version") {
            cl.action = CommandLine::Action::Version;
            return cl;
        } else if (a == "-q" || a == "--quiet") {
            cl.quiet = true;
        } else if (a == "--dir") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return fail("--dir needs a directory");
            cl.dir = args[++i];
        } else if (a.rfind("--dir=", 0) == 0 && a.size() > 6) {
            cl.dir = a.substr(6);
        } else if (a == "--wait" || (a.rfind("--wait=", 0) == 0)) {
            std::string value;
            if (a == "--wait") {
                if (i + 1 >= args.size()) return fail("--wait needs a number of seconds");
                value = args[++i];
            } else {
                value = a.substr(7);
            }
            char* end = nullptr;
            errno = 0;
            double seconds = value.empty() ? -1 : std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || errno != 0 || !(seconds >= 0) || seconds > 1e9)
                return fail("--wait needs a number of seconds, not " + value);
            cl.waitSeconds = seconds;
        } else if (const CommandEntry* e = Find(cl.command); e && LongOption(a) && [&] {
                       bool valued = false;
                       return TakesOption(*e, LongOption(a), valued);
                   }()) {
            cl.commandOptions.push_back(LongOption(a));
        } else if (const CommandEntry* e = Find(cl.command); e && [&] {
                       bool valued = false;
                       const auto eq = a.find('=');
                       if (!TakesOption(*e, a.substr(0, eq), valued)) return false;
                       return valued || eq == std::string::npos;
                   }()) {
            // A value is joined to its option: "--connections 2" and "--connections=2" alike.
            bool valued = false;
            TakesOption(*e, a.substr(0, a.find('=')), valued);
            if (valued && a.find('=') == std::string::npos) {
                if (i + 1 >= args.size()) return fail(a + " needs a value");
                cl.commandOptions.push_back(a + "=" + args[++i]);
            } else {
                cl.commandOptions.push_back(a);
            }
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option '" + a + "'");
        } else if (cl.command.empty()) {
            if (!Find(a)) return fail("unknown command '" + a + "'");
            cl.command = a;
        } else if (TakesArgument(*Find(cl.command), cl.commandOptions, arguments)) {
            ++arguments;
            cl.commandOptions.push_back(a);
        } else {
            return fail("unexpected argument '" + a + "' after the command '" + cl.command + "'");
        }
    }
    if (!cl.command.empty()) cl.action = CommandLine::Action::Command;
    return cl;
}

int RunCommand(const std::string& command, const std::filesystem::path& dir, std::ostream& out, std::ostream& err,
               const RunOptions& run) {
    const CommandEntry* entry = Find(command);
    if (!entry) {
        err << UsageErrorLine("unknown command '" + command + "'");
        return 2;
    }
    // init is for a new site: its folder is made (private to the operator) when it is not there yet.
    if (auto problem = CheckApplicationDirectory(dir, command == "init")) {
        err << *problem << '\n';
        return 1;
    }
    // A closed standard output (gavlin maintenance | head) must not end a run
    // half-way: the lines are lost, the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
    // Under a file-size limit (ulimit -f) a write past it would kill the
    // process without a word; ignored, the write fails with EFBIG, and the
    // run names the file and undoes itself.
    std::signal(SIGXFSZ, SIG_IGN);
    // Nothing to undo in a command that changes nothing: a signal simply ends it.
    const bool readOnly = entry->readOnly || std::find(run.commandOptions.begin(), run.commandOptions.end(),
                                                       "--dry-run") != run.commandOptions.end();
    if (readOnly) return RunReadOnly(*entry, dir, out, err, run);
    InstallInterruptHandlers();
    std::optional<SiteLock> lock;
    try {
        if (entry->locks) lock.emplace(LockSite(dir, run.waitSeconds));
    } catch (const SiteBusy& e) {
        err << e.what() << '\n';
        // A scheduled run that found the site busy is worth a line in the log;
        // without the lock the log is only appended to, never moved aside.
        SiteLog busy(dir, command, false);
        busy.write(SiteLog::Kind::Problem, e.what());
        busy.write(SiteLog::Kind::Summary, command + ": not run, the directory was in use");
        return kExitBusy;
    } catch (const FileError& e) {
        err << e.what() << '\n';
        return 1;
    }
    PreparedDirectory prepared = PrepareApplicationDirectory(dir);
    if (prepared.problem) {
        err << *prepared.problem << '\n';
        return 1;
    }
    const ConsoleOptions& console = run.console;
    ProgressLine progress(err, console.errIsTerminal && !console.quiet);
    ConsoleStream statusOut(out, console, console.outIsTerminal, console.quiet && !entry->lists, &progress);
    ConsoleStream messageErr(err, console, console.errIsTerminal, false, &progress);
    ConsoleStream infoErr(err, console, console.errIsTerminal, console.quiet, &progress);
    // The log keeps every line, also those -q does not show.
    SiteLog log(dir, command, lock.has_value());
    statusOut.observe([&](std::string_view line) { log.write(SiteLog::Kind::Status, line); });
    messageErr.observe([&](std::string_view line) { log.write(SiteLog::Kind::Problem, line); });
    infoErr.observe([&](std::string_view line) { log.write(SiteLog::Kind::Status, line); });
    if (std::string problem = log.takeProblem(); !problem.empty()) messageErr << problem << '\n' << std::flush;
    if (prepared.damage) messageErr << *prepared.damage << '\n' << std::flush;
    if (prepared.exposed) messageErr << *prepared.exposed << '\n' << std::flush;
    if (prepared.created)
        if (auto problem = WriteThemeFilesForNewSite(dir)) messageErr << *problem << '\n' << std::flush;
    // A new site also answers its visitors: receipts and outbid notices on.
    if (prepared.created)
        if (auto problem = WriteNoticeDefaultsForNewSite(dir)) messageErr << *problem << '\n' << std::flush;
    std::string summary;
    int rc = 0;
    try {
        rc = entry->run(CliContext{dir, statusOut, messageErr, run.commandOptions, &infoErr, &summary, run.in});
    } catch (const Interrupted& i) {
        messageErr << "Stopped by signal " << i.signal << " (" << SignalName(i.signal) << "); "
                   << (i.notUndone.empty() ? "the run was undone and nothing was changed.\n"
                                           : "the run was stopped. " + NotUndoneText(i.notUndone) + "\n");
        rc = 128 + i.signal;
        summary = command + ": stopped by signal " + std::to_string(i.signal) +
                  (i.notUndone.empty() ? ", undone" : ", not undone in full");
    } catch (const std::exception& e) {
        // A failure no command expected still ends the command as any failure
        // does: a clear line, exit status 1 and the summary in the log.
        messageErr << "gavlin: " << command << " was stopped by an unexpected error: " << e.what() << '\n';
        rc = 1;
        summary = command + ": stopped by an unexpected error";
    } catch (...) {
        messageErr << "gavlin: " << command << " was stopped by an unexpected error.\n";
        rc = 1;
        summary = command + ": stopped by an unexpected error";
    }
    // A signal that came after the run's commit stopped nothing: the run is
    // complete, and its status is the command's own, so that a script's
    // "maintenance && make-all" goes on as after any complete run.
    // A command that stopped for the signal itself (the round between its
    // steps) has said so and returns 128 + the signal.
    if (int sig = PendingInterrupt(); sig != 0 && rc != 128 + sig) {
        messageErr << "Signal " << sig << " (" << SignalName(sig) << ") came after the run had "
                   << (rc == 0 ? "finished; the run is complete and kept.\n"
                               : "ended; the message above says what it left.\n");
    }
    // Only the log gets it: the status lines stay those the window shows.
    log.write(SiteLog::Kind::Summary, CommandSummary(command, std::move(summary), rc));
    if (std::string problem = log.takeProblem(); !problem.empty()) messageErr << problem << '\n' << std::flush;
    return rc;
}

}  // namespace gavlin
