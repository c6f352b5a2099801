// gavlin schedule on | off | status against a stand-in systemctl on PATH that
// notes its arguments and answers as a user manager would (there is none in
// CI), and with no user manager at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "cli/Cli.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::TempDir;

namespace {

// Fixture for the schedule command: every test gets its own home and site folders, and SetUp
// points PATH and XDG_CONFIG_HOME into home, so any systemctl and unit drop-in the command uses
// live there; TearDown puts both variables back.
class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset PATH is saved as an empty string, so TearDown sets PATH to empty rather than
        // unsetting it.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // The optional tells an unset XDG_CONFIG_HOME apart from an empty one, so TearDown can
        // unset it again.
        oldConfig_ = config ? std::optional<std::string>(config) : std::nullopt;
        std::filesystem::create_directories(home / "bin");
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        // home/bin comes first, so its script shadows any installed systemctl; /usr/bin and /bin
        // stay on PATH so the tools the command and script use still resolve.
        setenv("PATH", ((home / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        if (oldConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    // A systemctl that writes its arguments to calls.txt, prints answer for
    // the commands that contain when, and ends with status.
    void FakeSystemctl(const std::string& when = "", const std::string& answer = "", int status = 0) {
        // The script appends "$*" to calls.txt. If the arguments contain when, it prints answer
        // and exits with status. Otherwise is-enabled prints enabled and show prints a fixed time.
        // An empty when becomes @none@, because the pattern ** would match every call. For
        // example, ("enable", msg, 1) makes the enable call print msg and exit 1. The answer sits
        // in single quotes, so it must not contain one.
        home.write("bin/systemctl", "#!/bin/sh\necho \"$*\" >> '" + (home / "calls.txt").string() +
                                        "'\ncase \"$*\" in *" + (when.empty() ? "@none@" : when) + "*) echo '" +
                                        answer + "'; exit " + std::to_string(status) +
                                        ";; *is-enabled*) echo enabled;; *show*) echo 'Sun 2026-12-13 10:15:00 UTC';; "
                                        "esac\nexit 0\n");
        ::chmod((home / "bin/systemctl").c_str(), 0755);
    }
    // A PATH without any systemctl.
    void NoSystemctl() { setenv("PATH", (home / "bin").c_str(), 1); }

    struct Result {
        int status;
        std::string out, err;
    };
    // Runs the schedule command for the site folder with what as its only option, and returns the
    // exit code and both captured streams.
    Result Schedule(const std::string& what) {
        std::ostringstream out, err;
        RunOptions run;
        run.commandOptions = {what};
        const int rc = RunCommand("schedule", site.path(), out, err, run);
        return {rc, out.str(), err.str()};
    }
    // Empty when the script never ran.
    std::string Calls() { return home.exists("calls.txt") ? home.read("calls.txt") : ""; }
    // Empty when the drop-in file is absent, so the tests compare with "" to mean that no drop-in
    // exists.
    std::string DropIn() {
        return home.exists("config/systemd/user/gavlin-round.service.d/site.conf")
                   ? home.read("config/systemd/user/gavlin-round.service.d/site.conf")
                   : "";
    }

    TempDir home, site;

private:
    std::string oldPath_;
    std::optional<std::string> oldConfig_;
};

}  // namespace

TEST_F(ScheduleTest, OnNamesTheSiteAndEnablesTheTimerStatusReportsItOffUndoesIt) {
    FakeSystemctl();
    Result on = Schedule("on");
    ASSERT_EQ(on.status, 0) << on.err;
    // The expected call order is exact: two reloads, then enable --now.
    EXPECT_EQ(Calls(), "--user daemon-reload\n--user daemon-reload\n--user enable --now gavlin-round.timer\n");
    EXPECT_NE(DropIn().find("[Service]\nEnvironment=\"GAVLIN_DIR=" + site.path().string() + "\"\n"), std::string::npos)
        << DropIn();
    EXPECT_NE(on.out.find("every 15 minutes"), std::string::npos) << on.out;
    EXPECT_NE(site.read("gavlin.log").find("schedule: on"), std::string::npos);

    Result status = Schedule("status");
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("The round is scheduled: gavlin -q round in " + site.path().string()), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("Next round: Sun 2026-12-13 10:15:00 UTC"), std::string::npos) << status.out;

    // Emptying the log means the next check sees only the calls made by off.
    home.write("calls.txt", "");
    Result off = Schedule("off");
    ASSERT_EQ(off.status, 0) << off.err;
    // off disables the timer before the reload, and it removes the drop-in.
    EXPECT_EQ(Calls(), "--user disable --now gavlin-round.timer\n--user daemon-reload\n");
    EXPECT_EQ(DropIn(), "");
}

TEST_F(ScheduleTest, ASiteFolderWithSpecialCharactersIsQuotedForSystemd) {
    FakeSystemctl();
    TempDir odd;
    const auto dir = odd / "50% \"off\" \\ sale";
    std::filesystem::create_directories(dir);
    std::ostringstream out, err;
    RunOptions run;
    run.commandOptions = {"on"};
    ASSERT_EQ(RunCommand("schedule", dir, out, err, run), 0) << err.str();
    EXPECT_NE(DropIn().find("Environment=\"GAVLIN_DIR=" + odd.path().string() + "/50%% \\\"off\\\" \\\\ sale\"\n"),
              std::string::npos)
        << DropIn();
    // And status reads the same folder back.
    std::ostringstream out2, err2;
    run.commandOptions = {"status"};
    ASSERT_EQ(RunCommand("schedule", dir, out2, err2, run), 0);
    EXPECT_EQ(out2.str().find("That is another site"), std::string::npos) << out2.str();
}

TEST_F(ScheduleTest, WithoutAUserManagerSaysSoAndGivesTheCrontabLine) {
    struct Case {
        const char* name;
        bool systemctl;  // false: none on PATH
    };
    // The first case has no systemctl on PATH. In the second, daemon-reload fails as it would
    // without a user bus.
    for (const Case& c : {Case{"no systemctl", false}, Case{"no user bus", true}}) {
        SCOPED_TRACE(c.name);
        if (c.systemctl)
            FakeSystemctl("daemon-reload", "Failed to connect to bus: No medium found", 1);
        else
            NoSystemctl();
        Result on = Schedule("on");
        EXPECT_EQ(on.status, 1);
        EXPECT_NE(on.err.find("there is no systemd user manager"), std::string::npos) << on.err;
        // The fallback is a crontab line that runs every 15 minutes with the site folder passed by
        // --dir.
        EXPECT_NE(on.err.find("*/15 * * * * "), std::string::npos) << on.err;
        EXPECT_NE(on.err.find(" --dir " + site.path().string() + " -q round\n"), std::string::npos) << on.err;
        EXPECT_EQ(DropIn(), "");
        // Resets PATH and XDG_CONFIG_HOME to the fixture's values, undoing NoSystemctl before the
        // next case.
        SetUp();
    }
}

TEST_F(ScheduleTest, ATimerThatIsNotInstalledLeavesNothingBehind) {
    FakeSystemctl("enable", "Failed to enable unit: Unit file gavlin-round.timer does not exist.", 1);
    Result on = Schedule("on");
    EXPECT_EQ(on.status, 1);
    EXPECT_NE(on.err.find("Unit file gavlin-round.timer does not exist."), std::string::npos) << on.err;
    // The error adds an install hint to the message systemctl printed.
    EXPECT_NE(on.err.find("cmake --install"), std::string::npos) << on.err;
    EXPECT_EQ(DropIn(), "");

    // This rewrites the script, so only is-enabled fails now. status still exits 0 and reports the
    // timer as not installed.
    FakeSystemctl("is-enabled", "Failed to get unit file state for gavlin-round.timer: No such file or directory", 1);
    Result status = Schedule("status");
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.out.find("The round is not scheduled: the timer gavlin-round.timer is not installed"),
              std::string::npos)
        << status.out;
}
