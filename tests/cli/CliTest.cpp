#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/Cli.h"
#include "cli/ConsoleReporting.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/SiteLock.h"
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

// The round stops at its first failing step and runs none after it: with no
// POP3 server listening, retrieval fails and no page is made, nothing is sent.
// Another Gavlin holding the folder ends the round before its first step.
TEST(DailyRound, StopsAtTheFirstFailingStepAndWaitsForNoBusyFolder) {
    gavlin::test::TempDir d;
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = "127.0.0.1:1";  // nothing listens on port 1
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    d.write("notice.out", "someone@example.org\r\nResults\r\n");
    {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("round", d.path(), out, err), 1);
        EXPECT_NE(err.str().find("gavlin: the round stopped at the step 'retrieve'"), std::string::npos) << err.str();
        EXPECT_NE(out.str().find("== retrieve\n"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("== maintenance"), std::string::npos) << out.str();
        EXPECT_FALSE(d.exists("HTML/gavlin.htm"));
        EXPECT_TRUE(d.exists("notice.out"));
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
