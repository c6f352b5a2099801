#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "cli/Cli.h"
#include "cli/ConsoleReporting.h"
#include "cli/SiteLog.h"
#include "html/Theme.h"
#include "round/OperationLog.h"
#include "round/Round.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/SiteLock.h"
#include "support/RecordFiles.h"
#include "support/TempDir.h"

using namespace gavlin;

TEST(CommandLine, Parsing) {
    using A = CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        std::string command, dir;
    };
    for (const Case& c :
         {Case{{}, A::Gui, "", ""}, Case{{"--dir", "/x"}, A::Gui, "", "/x"},
          Case{{"--dir", "/x", "examine"}, A::Command, "examine", "/x"},
          Case{{"maintenance", "--dir=/y"}, A::Command, "maintenance", "/y"}, Case{{"--help"}, A::Help, "", ""},
          Case{{"examine", "--help"}, A::Help, "", ""}, Case{{"frobnicate"}, A::UsageError, "", ""},
          Case{{"--bogus"}, A::UsageError, "", ""}, Case{{"--dir"}, A::UsageError, "", ""},
          Case{{"examine", "maintenance"}, A::UsageError, "", ""}, Case{{"--version"}, A::Version, "", ""},
          Case{{"-h"}, A::Help, "", ""}, Case{{"-q", "make-all"}, A::Command, "make-all", ""},
          Case{{"make-all", "--quiet"}, A::Command, "make-all", ""}}) {
        CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.action, c.action) << testing::PrintToString(c.args);
        if (c.action == A::Command) {
            EXPECT_EQ(cl.command, c.command);
        }
        EXPECT_EQ(
            cl.quiet,
            std::count(c.args.begin(), c.args.end(), "-q") + std::count(c.args.begin(), c.args.end(), "--quiet") > 0);
        if (!c.dir.empty()) {
            EXPECT_EQ(cl.dir->string(), c.dir);
        }
    }
}

TEST(CommandLine, UsageListsEveryCommand) {
    std::string usage = UsageText();
    for (const char* c : {"make-all", "make-items", "make-categories", "make-main", "make-register", "make-inform",
                          "examine", "maintenance", "--dir", "-h, --help", "--version", "-q, --quiet"})
        EXPECT_NE(usage.find(c), std::string::npos) << c;
}

TEST(CommandLine, EveryCommandPreparesTheDirectoryFirst) {
    gavlin::test::TempDir d;
    std::ostringstream out, err;
    RunCommand("maintenance", d.path(), out, err);
    EXPECT_EQ(d.read("config.dat").size(), 6417u);
    EXPECT_TRUE(d.exists("HTML"));
}

TEST(CommandLine, MissingDirectoryIsAnError) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("examine", "/nonexistent/gavlin", out, err), 1);
    EXPECT_NE(err.str().find("/nonexistent/gavlin"), std::string::npos);
    EXPECT_NE(err.str().find("does not exist"), std::string::npos);
}

TEST(CommandLine, AFileGivenAsDirectoryIsNotADirectory) {
    gavlin::test::TempDir d;
    d.write("plain", "x");
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("make-all", d / "plain", out, err), 1);
    EXPECT_EQ(err.str(),
              (d / "plain").string() + " is not a directory. Name the directory of the site with --dir DIR.\n");
    EXPECT_EQ(out.str(), "");
}

TEST(CommandLine, UsageErrorsAreOneLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"frobnicate"}, {"--dir"}, {"examine", "maintenance"}, {"-x", "make-all"}}) {
        CommandLine cl = ParseCommandLine(args);
        ASSERT_EQ(cl.action, CommandLine::Action::UsageError);
        const std::string line = UsageErrorLine(cl.error);
        EXPECT_EQ(line.rfind("gavlin: ", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_TRUE(line.ends_with(". Try 'gavlin --help'.\n")) << line;
    }
    EXPECT_EQ(UsageErrorLine(ParseCommandLine({"--bogus"}).error),
              "gavlin: unknown option '--bogus'. Try 'gavlin --help'.\n");
}

namespace {

// An ended auction whose description holds an accented letter and a line
// break; the maintenance run names it in its log.
std::string MaintenanceWith(const ConsoleOptions& options, std::string* errText = nullptr) {
    gavlin::test::TempDir d;
    AuctionRecord a;
    a.Description = "Antique \xE9t\xE9\r\nchair";
    a.EndYear = "2000";
    a.EndMonth = "1";
    a.EndDay = "1";
    a.EndHour = "1";
    a.FileName = "abcdefgh.htm";
    AppendRecord(d / "auctions.dat", a);
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("maintenance", d.path(), out, err, {options, {}, 0}), 0) << err.str();
    if (errText) *errText = err.str();
    return out.str();
}

}  // namespace

TEST(ConsoleOutput, RecordTextInTheTerminalsEncodingBytesUnchangedElsewhere) {
    const std::string line = "Checking Auction Antique \xE9t\xE9\\r\\nchair\n";
    // To a file or pipe: the stored ISO-8859-1 bytes, the line break as stored.
    EXPECT_NE(MaintenanceWith({}).find("Checking Auction Antique \xE9t\xE9\r\nchair\n"), std::string::npos);
    ConsoleOptions utf8;
    utf8.outIsTerminal = true;
    utf8.charset = "UTF-8";
    EXPECT_NE(MaintenanceWith(utf8).find("Checking Auction Antique \xC3\xA9t\xC3\xA9\\r\\nchair\n"), std::string::npos);
    ConsoleOptions latin1 = utf8;
    latin1.charset = "ISO-8859-1";
    EXPECT_NE(MaintenanceWith(latin1).find(line), std::string::npos);
    ConsoleOptions quiet;
    quiet.quiet = true;
    quiet.outIsTerminal = true;
    EXPECT_EQ(MaintenanceWith(quiet), "");
}

TEST(ConsoleOutput, ControlCharactersNeverSplitAStatusLine) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"esc\x1B[2J", "esc\\x1B[2J"},
        {"del\x7F", "del\\x7F"},
        {"caf\xE9 \\ back", "caf\xE9 \\ back"},  // ISO-8859-1 letters and backslashes stay
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
    // A C1 control is a character in ISO-8859-1 but a command to a terminal.
    EXPECT_EQ(ToTerminalText("x\x9B"
                             "2Jy\xE9",
                             "UTF-8"),
              "x\\x9B2Jy\xC3\xA9");
    EXPECT_EQ(ToTerminalText("\xC0 la", "ANSI_X3.4-1968"), "? la");
    // A file name in an error message is already UTF-8 and stays as it is; a lone
    // ISO-8859-1 letter, or a truncated sequence, is not UTF-8 and is converted.
    EXPECT_EQ(ToTerminalText("/home/Jos\xC3\xA9/site", "UTF-8"), "/home/Jos\xC3\xA9/site");
    EXPECT_EQ(ToTerminalText("Jos\xE9", "UTF-8"), "Jos\xC3\xA9");
    EXPECT_EQ(ToTerminalText("x\xC3", "UTF-8"), "x\xC3\x83");
    EXPECT_EQ(ToTerminalText("\xC3\xA9\xE9", "UTF-8"), "\xC3\x83\xC2\xA9\xC3\xA9");
    EXPECT_EQ(ToTerminalText("\xC3\xA9\xC2\x9B"
                             "2J",
                             "UTF-8"),
              "\xC3\xA9\\x9B2J");
}

TEST(ConsoleOutput, ProgressOnlyOnATerminalsStandardError) {
    struct Case {
        bool errIsTerminal, quiet, expectProgress;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        gavlin::test::TempDir d;
        ConsoleOptions options;
        options.errIsTerminal = c.errIsTerminal;
        options.quiet = c.quiet;
        std::ostringstream out, err;
        ASSERT_EQ(RunCommand("make-main", d.path(), out, err, {options, {}, 0}), 0);
        if (c.expectProgress) {
            EXPECT_NE(err.str().find("100%"), std::string::npos) << err.str();
            // Erased at the end, so the prompt starts on a clean line.
            EXPECT_TRUE(err.str().ends_with("\r    \r")) << err.str();
        } else {
            EXPECT_EQ(err.str(), "");
        }
        EXPECT_EQ(out.str(), c.quiet ? "" : "Making HTML for Main Menu\nFinished\n");
    }
}

// Nobody answers a box on the command line: a question is never taken as Yes.
TEST(CommandLine, BoxesAreNeverAnsweredWithADestructiveChoice) {
    std::ostringstream err;
    ConsoleMessenger m(err);
    EXPECT_EQ(m.show("Delete?", "t", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(m.show("Remove?", "t", MsgIcon::Exclamation, MsgButtons::OkCancel), MsgResult::Cancel);
    EXPECT_EQ(m.show("Done", "t", MsgIcon::Information, MsgButtons::Ok), MsgResult::Ok);
    EXPECT_EQ(err.str(), "Delete?\nRemove?\nDone\n");
}

// Every command's exit status on a fresh site: an informational message is a
// normal end (0); a command that cannot do its work is an error (1).
TEST(CommandLine, EveryCommandsExitStatusOnAFreshSite) {
    const std::string noCategories =
        "No Category Listings Found!  Enter some categories at the SYSTEM - CATEGORY MAINTENANCE Menu";
    struct Case {
        std::string command;
        std::vector<std::string> options;
        int status;
        std::string firstMessage;  // first line on standard error, "" for none
    };
    for (const Case& c :
         {Case{"make-all", {}, 0, noCategories}, Case{"make-items", {}, 0, noCategories},
          Case{"make-categories", {}, 0, noCategories}, Case{"make-main", {}, 0, ""}, Case{"make-register", {}, 0, ""},
          Case{"make-inform", {}, 0, ""}, Case{"examine", {}, 0, ""},
          Case{"maintenance", {}, 0, "No Auctions Currently on File"}, Case{"send", {}, 0, ""},
          Case{"upload", {}, 0, "No files to send!"}, Case{"upload", {"--changed"}, 0, "No files to send!"},
          // No POP3 host is configured on a fresh site.
          Case{"retrieve",
               {},
               1,
               "An error has occured while Downloading Email.  Please check to make sure all your "
               "Internet settings are correct.  This error may also occur if your ISP email server "
               "is down."}}) {
        gavlin::test::TempDir d;
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand(c.command, d.path(), out, err, {{}, c.options, 0}), c.status) << c.command;
        const std::string e = err.str();
        EXPECT_EQ(e.substr(0, e.find('\n')), c.firstMessage) << c.command;
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("frobnicate", "/tmp", out, err), 2);
}

// A step of the round runs unless a step it needs failed: with no POP3
// server listening the retrieval fails, so no auction is closed and no page is
// made, but the waiting notices are still offered to the SMTP server (which
// fails too here). A site without a mailbox or web space skips those steps.
// Another Gavlin holding the folder ends the round before its first step.
TEST(DailyRound, RunsEveryStepWhoseNeedsSucceededAndWaitsForNoBusyFolder) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = "127.0.0.1:1";  // nothing listens on port 1
    c.EmailSMTPHostName = "127.0.0.1:1";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    d.write("notice.out", "someone@example.org\r\nResults\r\n");
    {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("round", d.path(), out, err), 1);
        EXPECT_NE(err.str().find("gavlin: the round failed at the steps 'retrieve', 'send'; not run as a result: "
                                 "'maintenance', 'make-all'."),
                  std::string::npos)
            << err.str();
        for (const char* line : {"== retrieve\n", "== maintenance not run: the step 'retrieve' did not succeed\n",
                                 "== make-all not run: the step 'maintenance' did not succeed\n",
                                 "== upload skipped: no FTP server in the configuration\n", "== send\n"})
            EXPECT_NE(out.str().find(line), std::string::npos) << line << out.str();
        EXPECT_FALSE(d.exists("HTML/gavlin.htm"));
        EXPECT_TRUE(d.exists("notice.out"));
    }
    {
        // Without mail settings and with nothing to send, the round is a good day.
        WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, DefaultConfigRecord());
        std::filesystem::remove(d.path() / "notice.out");
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("round", d.path(), out, err), 0) << err.str();
        EXPECT_NE(out.str().find("== retrieve skipped: no POP3 server in the configuration\n"), std::string::npos);
        EXPECT_NE(out.str().find("== round finished\n"), std::string::npos) << out.str();
        EXPECT_TRUE(d.exists("HTML/gavlin.htm"));
    }
    {
        SiteLock held = LockSite(d.path());
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("round", d.path(), out, err, {{}, {}, 0.2}), kExitBusy);
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(ParseCommandLine({"--wait", "5", "round"}).command, "round");
    EXPECT_EQ(ParseCommandLine({"round", "--changed"}).action, CommandLine::Action::UsageError);
}

// Each step that ran has its wall time in the round's summary in gavlin.log and
// in the round record; status's last round shows it, and the dry run
// estimates the next round from the rounds before (or says there is none).
// A damaged line of the record is no round.
TEST(DailyRound, SaysWhereItsTimeGoes) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    auto run = [&](const char* command, std::vector<std::string> options = {}) {
        std::ostringstream out, err;
        const int rc = RunCommand(command, d.path(), out, err, {{}, options, 0});
        EXPECT_EQ(rc, 0) << command << err.str();
        return out.str();
    };
    EXPECT_NE(run("round", {"--dry-run"}).find("== estimate: no earlier round\n"), std::string::npos);
    run("round");
    d.write("gavlin.rounds", d.read("gavlin.rounds") + "1\tnot a round\n");
    run("round");

    const std::regex time(R"( \(\d+\.\d s\))");
    const std::string steps =
        "round: retrieve: skipped, no POP3 server in the configuration; maintenance: no auctions "
        "on file@; make-all: finished@; upload: skipped, no FTP server in the configuration; "
        "send: 0 sent, 0 set aside@";
    auto timed = [&](std::string text) { return std::regex_replace(text, time, "@"); };
    const std::string log = timed(d.read("gavlin.log"));
    EXPECT_NE(log.find(" round = " + steps + "\n"), std::string::npos) << log;

    const std::vector<RoundResult> rounds = RecordedRounds(d.path(), 5);
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(timed(rounds[1].summary), steps);
    EXPECT_TRUE(rounds[1].ok());
    EXPECT_EQ(rounds[1].outcomeText(), "ok");
    ASSERT_EQ(rounds[1].steps.size(), 5u);
    EXPECT_EQ(rounds[1].steps[0].outcome, StepOutcome::Skipped);
    EXPECT_EQ(rounds[1].steps[2].name, "make-all");
    EXPECT_EQ(rounds[1].steps[2].outcome, StepOutcome::Done);

    const std::string status = run("status", {"--offline"});
    EXPECT_NE(timed(status).find("Last round: " + rounds[1].when + ": " + steps + "\n"), std::string::npos) << status;
    const std::string dry = run("round", {"--dry-run"});
    EXPECT_TRUE(
        std::regex_search(dry, std::regex(R"(== estimate: about \d+\.\d s by the median of the last 2 rounds )"
                                          R"(\(maintenance \d+\.\d s, make-all \d+\.\d s, send \d+\.\d s\)\n)")))
        << dry;
}

// The round as a window's timer runs it leaves in gavlin.log the lines of
// `gavlin round`, and its result says how it went.
TEST(DailyRound, FromAWindowLeavesTheCommandsLines) {
    gavlin::test::TempDir byWindow, byCommand;
    auto lines = [](const gavlin::test::TempDir& d) {
        std::vector<std::string> out;
        std::istringstream log(d.read("gavlin.log"));
        for (std::string line; std::getline(log, line);)
            out.push_back(std::regex_replace(line.substr(26), std::regex(R"( \(\d+\.\d s\))"), ""));
        return out;
    };
    for (const auto* d : {&byWindow, &byCommand}) {
        PrepareApplicationDirectory(d->path());
        ConfigRecord c = DefaultConfigRecord();
        c.EmailSMTPHostName = "127.0.0.1:1";  // nothing listens there: send fails
        WriteRecord(RecordPath<ConfigRecord>(d->path()), 1, c);
        d->write("notice.out", "someone@example.org\r\nResults\r\nText\r\n");
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("round", byCommand.path(), out, err), 1);
    RoundResult round;
    {
        SiteLock lock = LockSite(byWindow.path());
        NoBoxes none;
        round = RunRoundLogged(byWindow.path(), nullptr, none);
    }
    EXPECT_EQ(lines(byWindow), lines(byCommand));
    EXPECT_FALSE(round.ok());
    EXPECT_EQ(round.outcomeText(), "failed at send (see the log)");
    ASSERT_NE(round.failedAt(), nullptr);
    ASSERT_TRUE(round.failedAt()->failure.has_value());
    EXPECT_EQ(round.exitStatus(), 1);
    EXPECT_EQ(RecordedRounds(byWindow.path(), 5).size(), 1u);
}

// A scheduled round with -q prints nothing on a good day ("No Auctions Found!"
// only informs), yet the site's log keeps every line with the time and one
// summary a command; an error always reaches standard error and the log.
TEST(SiteLogTest, QuietHidesOnlyWhatInformsAndTheLogKeepsEverything) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    RunOptions quiet;
    quiet.console.quiet = true;
    {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("round", d.path(), out, err, quiet), 0);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
    }
    const std::string log = d.read("gavlin.log");
    for (const char* line : {" round   == maintenance\n", " round   No Auctions Currently on File\n",
                             " round   No Category Listings Found!  Enter some categories",
                             " round = round: retrieve: skipped, no POP3 server"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(std::filesystem::status(d.path() / "gavlin.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    {
        std::ostringstream out, err;
        d.write("notice.out", "someone@example.org\r\nResults\r\n");
        ConfigRecord c = DefaultConfigRecord();
        c.EmailSMTPHostName = "127.0.0.1:1";  // nothing listens on port 1
        WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
        EXPECT_EQ(RunCommand("send", d.path(), out, err, quiet), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("An error has occured while Sending Email."), std::string::npos) << err.str();
    }
    const std::string after = d.read("gavlin.log");
    EXPECT_NE(after.find(" send ! An error has occured while Sending Email."), std::string::npos) << after;
    EXPECT_NE(after.find(" send = send: 0 sent, 0 set aside; failed (exit status 1)\n"), std::string::npos) << after;
}

// The log never grows without end: at its size limit it is moved to
// gavlin.log.1 by the next command, which starts a new one.
TEST(SiteLogTest, IsMovedAsideAtItsSizeLimit) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    d.write("gavlin.log", std::string(kLogRotateBytes, 'x'));
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("make-main", d.path(), out, err), 0);
    EXPECT_EQ(d.read("gavlin.log.1").size(), kLogRotateBytes);
    const std::string log = d.read("gavlin.log");
    EXPECT_LT(log.size(), 1000u);
    EXPECT_NE(log.find(" make-main = make-main: finished\n"), std::string::npos) << log;
}

// A log that cannot be moved aside (a folder of that name is in the way) is
// reported on standard error and in the log itself; the command goes on and
// the log keeps what it held.
TEST(SiteLogTest, ALogThatCannotBeMovedAsideIsReported) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    d.write("gavlin.log", std::string(kLogRotateBytes, 'x'));
    std::filesystem::create_directory(d / "gavlin.log.1");
    d.write("gavlin.log.1/kept", "not the log's");
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("make-main", d.path(), out, err), 0);
    const std::string said = "gavlin: the log " + (d / "gavlin.log").string() + " could not be moved aside to " +
                             (d / "gavlin.log.1").string() + " (";
    EXPECT_NE(err.str().find(said), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("); it goes on growing.\n"), std::string::npos) << err.str();
    const std::string log = d.read("gavlin.log");
    EXPECT_EQ(log.substr(0, kLogRotateBytes), std::string(kLogRotateBytes, 'x'));
    EXPECT_NE(log.find(" make-main ! " + said), std::string::npos) << log.substr(kLogRotateBytes);
    EXPECT_NE(log.find(" make-main = make-main: finished\n"), std::string::npos) << log.substr(kLogRotateBytes);
    EXPECT_EQ(d.read("gavlin.log.1/kept"), "not the log's");
}

// A failure that no command expects (here standard input that breaks while
// config set reads the value) still ends the command with a clear line, exit
// status 1 and its summary in the log, and nothing is written.
TEST(Cli, AnUnexpectedErrorEndsTheCommandWithItsSummary) {
    struct BrokenInput : std::streambuf {
        int_type underflow() override { throw std::runtime_error("the input broke"); }
    } broken;
    std::istream in(&broken);
    in.exceptions(std::ios::badbit);
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    const std::string config = d.read("config.dat");
    const CommandLine cl = ParseCommandLine({"config", "set", "EmailAddress", "-"});
    ASSERT_EQ(cl.action, CommandLine::Action::Command) << cl.error;
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    options.in = &in;
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand(cl.command, d.path(), out, err, options), 1);
    EXPECT_EQ(err.str(), "gavlin: config was stopped by an unexpected error: the input broke\n");
    const std::string log = d.read("gavlin.log");
    EXPECT_NE(log.find(" config ! gavlin: config was stopped by an unexpected error: the input broke\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" config = config: stopped by an unexpected error (exit status 1)\n"), std::string::npos) << log;
    EXPECT_EQ(d.read("config.dat"), config);
}

// Listing and validating without windows: the flag is set in place with the
// rest of the record's bytes untouched, and a key that names no record or more
// than one changes nothing.
TEST(RecordCommands, ListAndValidateUsersAndItems) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    auto user = [](const char* alias, const char* email, const char* flag) {
        UserRecord u;
        u.Alias = alias;
        u.RealName = "Real " + std::string(alias);
        u.Password = "pw";
        u.Email = email;
        u.Validated = flag;
        return u;
    };
    gavlin::test::WriteRecords<UserRecord>(RecordPath<UserRecord>(d.path()),
                                           {user("amy", "amy@example.org", "Y"), user("bob", "bob@example.org", "N"),
                                            user("twin", "t1@example.org", "N"), user("twin", "t2@example.org", "N")});
    AuctionRecord a;
    a.FileName = "abcdefgh.htm";
    a.Validated = "N";
    a.ItemName = "Lamp";
    a.EndYear = "2099";
    a.EndMonth = "12";
    a.EndDay = "31";
    a.EndHour = "10";
    a.HighPrice = "5";
    a.HighBidder = "amy";
    gavlin::test::WriteRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()), {a});

    auto run = [&](std::vector<std::string> args, int status) {
        std::ostringstream out, err;
        CommandLine cl = ParseCommandLine(args);
        EXPECT_EQ(cl.action, CommandLine::Action::Command) << testing::PrintToString(args);
        RunOptions options;
        // A listing is what the command is for: -q does not hide it.
        options.console.quiet = cl.command != "validate";
        options.commandOptions = cl.commandOptions;
        EXPECT_EQ(RunCommand(cl.command, d.path(), out, err, options), status)
            << testing::PrintToString(args) << err.str();
        return out.str() + err.str();
    };
    EXPECT_EQ(run({"users", "--unvalidated"}, 0),
              "bob\tReal bob\tbob@example.org\tunvalidated\ntwin\tReal twin\tt1@example.org\tunvalidated\n"
              "twin\tReal twin\tt2@example.org\tunvalidated\n");
    EXPECT_EQ(run({"items"}, 0), "abcdefgh.htm\tunvalidated\tLamp\t2099-12-31 10:00\t5\tamy\n");

    const std::string usersBefore = d.read("reguser.dat");
    const std::string itemsBefore = d.read("auctions.dat");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    for (const Case& c : {Case{{"validate", "user", "nobody"}, 1, "no user 'nobody' on file"},
                          Case{{"validate", "user", "twin"}, 1, "'twin' names 2 users; nothing was validated"},
                          Case{{"validate", "item", "zzzzzzzz.htm"}, 1, "no item 'zzzzzzzz.htm' on file"},
                          Case{{"validate", "thing", "x"}, 2, "validate needs 'user KEY' or 'item KEY'"}}) {
        EXPECT_NE(run(c.args, c.status).find(c.says), std::string::npos) << testing::PrintToString(c.args);
        EXPECT_EQ(d.read("reguser.dat"), usersBefore);
        EXPECT_EQ(d.read("auctions.dat"), itemsBefore);
    }

    EXPECT_NE(run({"validate", "user", "T2@EXAMPLE.ORG"}, 0).find("Validated the user twin."), std::string::npos);
    EXPECT_NE(run({"validate", "item", "ABCDEFGH.HTM"}, 0).find("Validated the item abcdefgh.htm."), std::string::npos);
    std::string users = usersBefore, items = itemsBefore;
    users[3 * UserRecord::Length + UserRecord::Fields[10].offset] = 'Y';
    items[AuctionRecord::Fields[1].offset] = 'Y';
    EXPECT_EQ(d.read("reguser.dat"), users);
    EXPECT_EQ(d.read("auctions.dat"), items);
    EXPECT_NE(run({"validate", "user", "amy"}, 0).find("already validated"), std::string::npos);
    EXPECT_EQ(d.read("reguser.dat"), users);
}

// config show names every setting and never prints a password.
TEST(ConfigCommand, ShowNamesEverySettingAndNoPassword) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3Password = "hunter2";
    c.FTPHostName = "ftp.example.org";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    d.write("gavlin.ini",
            "[smtp]\npassword-from = command\npassword-command = pass show mail/club\npasword-from = keyring\n");
    std::ostringstream out, err;
    RunOptions quiet;
    quiet.console.quiet = true;  // a listing: -q does not hide it
    quiet.commandOptions = {"show"};
    EXPECT_EQ(RunCommand("config", d.path(), out, err, quiet), 0) << err.str();
    const std::string shown = out.str();
    for (const char* line :
         {"EmailAddress = auctions@example.com\n", "FTPHostName = ftp.example.org\n", "EmailPop3Password = (set)\n",
          "EmailSMTPPassword = (unset)\n", "Reserved1 = \n", "ItemsFooter = itemfoot.htm\n",
          "smtp.password-from = command\n", "smtp.password-command = pass show mail/club\n",
          // A misspelt key does nothing, and show says so.
          "smtp.pasword-from = keyring   (not a setting Gavlin knows; ignored)\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);
    EXPECT_EQ(ParseCommandLine({"config", "frobnicate"}).action, CommandLine::Action::UsageError);
}

namespace {

struct ConfigRun {
    int status;
    std::string out, err;
};

// gavlin config ARGS as the program runs it: the words parsed, then the command with stdin.
ConfigRun RunConfig(const std::filesystem::path& dir, std::vector<std::string> args,
                    const std::string& stdinText = "") {
    args.insert(args.begin(), "config");
    const CommandLine cl = ParseCommandLine(args);
    if (cl.action != CommandLine::Action::Command) return {2, "", UsageErrorLine(cl.error)};
    std::ostringstream out, err;
    std::istringstream in(stdinText);
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    options.in = &in;
    const int status = RunCommand(cl.command, dir, out, err, options);
    return {status, out.str(), err.str()};
}

ConfigRecord SiteWithReservedBytes() {
    ConfigRecord c = DefaultConfigRecord();
    c.Reserved1 = "kept by another tool \xE9";
    c.Reserved2 = "R2 as stored";
    c.CommercialMode = "X";  // no option button stands for it: only a change of its own replaces it
    c.EmailPop3Password = "hunter2";
    return c;
}

}  // namespace

// Every kind of name is set, read back through config show, and config.dat
// holds exactly the record with that one change: the Reserved fields and the
// rest byte for byte.
TEST(ConfigCommand, SetEachKindOfSettingAndShowIt) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    ConfigRecord expected = SiteWithReservedBytes();
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, expected);
    const std::string longName = "firstname.lastname@gmail.com";  // 28 characters; the field holds 20
    struct Case {
        std::vector<std::string> args;
        std::string stdinText;
        std::string shown;                               // the line config show prints afterwards
        std::function<void(ConfigRecord&)> change = {};  // what the record holds afterwards
    };
    const Case cases[] = {
        {{"set", "emailaddress", "shop@example.org"},
         "",
         "EmailAddress = shop@example.org\n",
         [](ConfigRecord& c) { c.EmailAddress = "shop@example.org"; }},
        {{"set", "CommercialMode", "y"}, "", "CommercialMode = Y\n", [](ConfigRecord& c) { c.CommercialMode = "Y"; }},
        {{"set", "AutoValidate", "N"}, "", "AutoValidate = N\n", [](ConfigRecord& c) { c.AutoValidate = "N"; }},
        // A value that spells one of the command's words is still a value.
        {{"set", "FTPUploadDirectory", "show"},
         "",
         "FTPUploadDirectory = show\n",
         [](ConfigRecord& c) { c.FTPUploadDirectory = "show"; }},
        // After "--" a value may begin with "-".
        {{"set", "--", "FTPUploadDirectory", "-www"},
         "",
         "FTPUploadDirectory = -www\n",
         [](ConfigRecord& c) { c.FTPUploadDirectory = "-www"; }},
        {{"set", "EmailPop3UserName", longName},
         "",
         "EmailPop3UserName = " + longName + "\n",
         [&](ConfigRecord& c) { c.EmailPop3UserName = longName; }},
        {{"set", "EmailSMTPPassword", "-"},
         "s3cret pass\r\nsecond line\n",
         "EmailSMTPPassword = (set)\n",
         [](ConfigRecord& c) { c.EmailSMTPPassword = "s3cret pass"; }},
        {{"set", "FTPLogonPassword", "ftp-s3cret"},
         "",
         "FTPLogonPassword = (set)\n",
         [](ConfigRecord& c) { c.FTPLogonPassword = "ftp-s3cret"; }},
        {{"set", "pop3.password-command", "pass show mail/club"}, "", "pop3.password-command = pass show mail/club\n"},
        // The record keeps no password that comes from elsewhere, as the window's Save.
        {{"set", "POP3.Password-From", "Command"},
         "",
         "pop3.password-from = command\n",
         [](ConfigRecord& c) { c.EmailPop3Password.clear(); }},
        {{"set", "smtp.logon", "OAuth2"}, "", "smtp.logon = oauth2\n"},
        {{"set", "ftp.logon", "password"}, "", "ftp.logon = password\n"},
        {{"set", "notices.receipts", "on"}, "", "notices.receipts = on\n"},
        {{"set", "notices.outbid", "OFF"}, "", "notices.outbid = off\n"},
        // What gavlin.ini's readers count as on, config set takes, and stores as the file documents it.
        {{"set", "notices.outbid", "yes"}, "", "notices.outbid = on\n"},
        {{"set", "site.public-address", "https://auction.example.org/club"},
         "",
         "site.public-address = https://auction.example.org/club/\n"},
        {{"set", "site.public-address", "http://auction.example.org/"},
         "",
         "site.public-address = http://auction.example.org/\n"},
    };
    for (const Case& c : cases) {
        const ConfigRun set = RunConfig(d.path(), c.args, c.stdinText);
        EXPECT_EQ(set.status, 0) << testing::PrintToString(c.args) << set.err;
        if (c.change) c.change(expected);
        std::string record = EncodeRecord(expected);
        EXPECT_EQ(d.read("config.dat"), record) << testing::PrintToString(c.args);
        const ConfigRun show = RunConfig(d.path(), {"show"});
        EXPECT_NE(show.out.find(c.shown), std::string::npos) << c.shown << show.out;
        for (const ConfigRun& r : {set, show})
            for (const char* secret : {"s3cret", "hunter2"})
                EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << secret << r.out << r.err;
    }
    // The long value: cut in the record, whole in gavlin.ini, and the line says so.
    EXPECT_EQ(d.read("config.dat").substr(ConfigRecord::Fields[11].offset, 20), longName.substr(0, 20));
    EXPECT_NE(d.read("gavlin.ini").find("[config.dat]\nEmailPop3UserName = " + longName + "\n"), std::string::npos)
        << d.read("gavlin.ini");
    EXPECT_EQ(ReadConfig(d.path()).EmailPop3UserName, longName);
    // No password reaches the site's log either.
    EXPECT_EQ(d.read("gavlin.log").find("s3cret"), std::string::npos);
    EXPECT_NE(d.read("gavlin.log").find("EmailSMTPPassword = (set)"), std::string::npos);
}

// Unknown names and bad values: one line on standard error naming the setting
// and what it takes, exit status 2, and config.dat and gavlin.ini as they were.
TEST(ConfigCommand, SetRefusesBadNamesAndValuesAndChangesNothing) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, SiteWithReservedBytes());
    d.write("gavlin.ini", "# mine\n[smtp]\npassword-from = command\npassword-command = pass show smtp\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
        std::string stdinText = "";
    };
    for (const Case& c : {
             Case{{"set", "Nonsense", "x"}, "there is no setting 'Nonsense'; the names are those 'gavlin config show'"},
             Case{{"set", "pop3.passwordfrom", "record"}, "there is no setting 'pop3.passwordfrom'"},
             Case{{"set", "Reserved1", "x"}, "Reserved1 is reserved: it is kept as stored and cannot be set."},
             Case{{"set", "CommercialMode", "yes"}, "CommercialMode takes Y or N, not \"yes\"."},
             Case{{"set", "AutoValidate", ""}, "AutoValidate takes Y or N, not \"\"."},
             Case{{"set", "pop3.password-from", "vault"},
                  "pop3.password-from takes record, keyring or command, not \"vault\"."},
             Case{{"set", "pop3.logon", "kerberos"}, "pop3.logon takes password or oauth2, not \"kerberos\"."},
             Case{{"set", "ftp.logon", "oauth2"}, "ftp.logon takes password, not \"oauth2\"."},
             Case{{"set", "notices.receipts", "maybe"}, "notices.receipts takes off or on, not \"maybe\"."},
             Case{{"set", "site.public-address", "ftp://example.org/"},
                  "site.public-address takes blank, or an address that starts with http:// or https://"},
             Case{{"set", "site.public-address", "https://"}, "site.public-address takes blank, or an address"},
             Case{{"set", "pop3.password-from", "command"},
                  "pop3.password-from command needs a command: set pop3.password-command first."},
             Case{{"set", "ftp.password-from", "keyring"},
                  "ftp.password-from keyring is chosen in the configuration window"},
             Case{{"set", "EmailSMTPPassword", "x"},
                  "EmailSMTPPassword is not kept in config.dat while smtp.password-from is command"},
             Case{{"set", "smtp.password-command", " "},
                  "smtp.password-command cannot be blank while smtp.password-from is command."},
             Case{{"set", "EmailAddress", "a\nb"}, "the value of EmailAddress holds a control character"},
             Case{{"set", "EmailAddress", "-"}, "no value for EmailAddress on standard input."},
             Case{{"set", "EmailAddress"}, "config set: needs a NAME and a VALUE"},
             Case{{"set"}, "config set: needs a NAME and a VALUE"},
             Case{{"set", "EmailAddress", "a", "b"}, "unexpected argument 'b' after the command 'config'"},
             Case{{"show", "EmailAddress"}, "unexpected argument 'EmailAddress'"},
             Case{{}, "config needs what to do: config show, config check or config set NAME VALUE."},
         }) {
        const std::string config = d.read("config.dat"), settings = d.read("gavlin.ini");
        const ConfigRun r = RunConfig(d.path(), c.args, c.stdinText);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(d.read("config.dat"), config) << testing::PrintToString(c.args);
        EXPECT_EQ(d.read("gavlin.ini"), settings) << testing::PrintToString(c.args);
    }
    // The same keys with allowed values go through, and the file's own lines stay.
    EXPECT_EQ(RunConfig(d.path(), {"set", "smtp.password-from", "record"}).status, 0);
    EXPECT_EQ(RunConfig(d.path(), {"set", "smtp.password-command", ""}).status, 0);
    EXPECT_EQ(d.read("gavlin.ini"), "# mine\n[smtp]\npassword-from = record\n");

    // A config.dat cut short is not written over with the defaults.
    d.write("config.dat", d.read("config.dat").substr(0, 100));
    const ConfigRun damaged = RunConfig(d.path(), {"set", "EmailAddress", "a@b.c"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("config.dat holds no whole record (100 bytes); nothing was changed."), std::string::npos)
        << damaged.err;
    EXPECT_EQ(d.read("config.dat").size(), 100u);
}

// config check warns about the site itself on standard error, and the servers
// alone decide its status: none is set here, so every site passes.
TEST(ConfigCommand, CheckWarnsAboutTheSite) {
    struct Case {
        const char* name;
        const char* ini;                    // gavlin.ini; nullptr for none
        const char* category;               // its header, "" for a category on the plain templates; nullptr for none
        bool modernLook;                    // the site's templates are the modern look's
        std::vector<std::string> warnings;  // each in standard error
        std::vector<std::string> absent;    // none of these
    };
    const Case cases[] = {
        {"plain site with a category", nullptr, "", false, {}, {"Warning"}},
        {"receipts without an address",
         "[notices]\nreceipts = on\n",
         "",
         false,
         {"Warning: Receipts are on but site.public-address is not set"},
         {"no category", "modern look"}},
        {"receipts with an address",
         "[notices]\nreceipts = on\n[site]\npublic-address = https://club.example.org/\n",
         "",
         false,
         {},
         {"Warning"}},
        {"receipts off, no address", "[notices]\nreceipts = off\n", "", false, {}, {"Warning"}},
        {"no category", nullptr, nullptr, false, {"Warning: The site has no category"}, {"public-address"}},
        {"modern look, a category on its own templates",
         nullptr,
         "oldhead.htm",
         true,
         {"Warning: The site uses the modern look, but 1 page lacks it:", "oldhead.htm"},
         {"no category"}},
        {"modern look everywhere", nullptr, nullptr, true, {"no category"}, {"modern look"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        gavlin::test::TempDir d;
        PrepareApplicationDirectory(d.path());
        ConfigRecord config = DefaultConfigRecord();
        config.EmailPop3HostName = config.EmailSMTPHostName = config.FTPHostName = "";
        WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, config);
        std::filesystem::remove(RecordPath<CategoryRecord>(d.path()));
        if (t.modernLook) {
            ASSERT_FALSE(WriteThemeFilesForNewSite(d.path()));
            ASSERT_TRUE(ThemeInUse(d.path()));
        }
        if (t.ini) d.write("gavlin.ini", t.ini);
        if (t.category) {
            CategoryRecord c;
            c.CatName = "Books";
            c.CatHeader = t.category;
            c.CatFooter = t.category;
            WriteRecord(RecordPath<CategoryRecord>(d.path()), 1, c);
        }
        const ConfigRun run = RunConfig(d.path(), {"check"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("FTP: no server is set"), std::string::npos) << run.out;
        for (const std::string& w : t.warnings) EXPECT_NE(run.err.find(w), std::string::npos) << w << run.err;
        for (const std::string& a : t.absent) EXPECT_EQ(run.err.find(a), std::string::npos) << a << run.err;
    }
}

// config show lists the settings file's keys that are not set, with the value Gavlin goes by.
TEST(ConfigCommand, ShowListsUnsetKeysWithTheirDefault) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    d.write("gavlin.ini", "[notices]\nreceipts = on\n");
    const ConfigRun run = RunConfig(d.path(), {"show"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {"notices.receipts = on\n", "notices.outbid = off   (not set; the default)\n",
          "pop3.password-from = record   (not set; the default)\n", "site.public-address =    (not set; the default)\n",
          "smtp.password-command =    (not set; the default)\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}
