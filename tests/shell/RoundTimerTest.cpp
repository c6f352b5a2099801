// The round that the open program runs by itself: on a site whose round has
// nothing to do, on one whose upload fails, and never while a record window is
// open. A minute of the setting lasts a few milliseconds here.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <sstream>

#include "admin/frmUserEdit.h"
#include "cli/Cli.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/RoundTimer.h"
#include "shell/frmMain.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/SiteLock.h"
#include "support/LoopbackPort.h"
#include "support/MessageRecorder.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::MessageRecorder;
using gavlin::test::TempDir;

namespace {

constexpr int kMinuteMs = 20;

class RoundTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An upload to a port where nothing listens fails at once, without pauses between tries.
        setenv("GAVLIN_RETRY_DELAY_MS", "1", 1);
        SetApplicationDirectory(site.path());
        PrepareApplicationDirectory(site.path());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }

    // gavlin config set NAME VALUE, as the operator types it.
    int ConfigSet(const std::string& name, const std::string& value, std::string* err = nullptr) {
        std::ostringstream out, errors;
        RunOptions run;
        run.commandOptions = {"set", name, value};
        const int rc = RunCommand("config", site.path(), out, errors, run);
        if (err) *err = errors.str();
        return rc;
    }

    // The round lines of the site's log: a round leaves its summary there.
    int RoundsInLog() {
        if (!site.exists("gavlin.log")) return 0;
        const std::string log = site.read("gavlin.log");
        int n = 0;
        for (auto at = log.find("round: "); at != std::string::npos; at = log.find("round: ", at + 1)) ++n;
        return n;
    }

    QString Line() { return timer->line() ? timer->line()->text() : QString(); }

    void StartTimer() {
        timer = new RoundTimer(&w, site.path());
        timer->setMinuteForTests(kMinuteMs);
    }

    TempDir site;
    MessageRecorder messages;
    frmMain w;
    RoundTimer* timer = nullptr;
};

const QRegularExpression kOk("^last round \\d\\d:\\d\\d: ok; next round \\d\\d:\\d\\d$");

}  // namespace

TEST_F(RoundTimerTest, OffUntilTheOperatorSetsItThenRunsAndShowsTheRound) {
    StartTimer();
    QSignalSpy rounds(timer, &RoundTimer::roundFinished);
    QTest::qWait(10 * kMinuteMs);
    // An existing site: no round, and the main window as it always was.
    EXPECT_EQ(rounds.count(), 0);
    EXPECT_EQ(timer->line(), nullptr);
    EXPECT_EQ(RoundsInLog(), 0);

    std::string err;
    EXPECT_NE(ConfigSet("round.every-minutes", "7", &err), 0);
    EXPECT_NE(err.find("off, 5, 10, 15, 30 or 60"), std::string::npos) << err;
    ASSERT_EQ(ConfigSet("round.every-minutes", "5"), 0);
    EXPECT_EQ(Settings::Load(site.path()).value("round", "every-minutes"), "5");

    ASSERT_TRUE(rounds.wait(20000));
    ASSERT_NE(timer->line(), nullptr);
    EXPECT_TRUE(w.statusBar()->isVisible());
    EXPECT_TRUE(kOk.match(Line()).hasMatch()) << Line().toStdString();
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.lblStatus->text(), "Gavlin Version 1.0");
    EXPECT_EQ(RoundsInLog(), 1);
    EXPECT_TRUE(messages.shown().empty());

    // And again after the interval, until it is turned off.
    ASSERT_TRUE(rounds.wait(20000));
    EXPECT_EQ(RoundsInLog(), 2);
    ASSERT_EQ(ConfigSet("round.every-minutes", "off"), 0);
    QTest::qWait(12 * kMinuteMs);
    EXPECT_EQ(RoundsInLog(), 2);
    EXPECT_FALSE(w.statusBar()->isVisible());
}

TEST_F(RoundTimerTest, AFailedUploadIsShownWithItsStep) {
    ConfigRecord c = ReadConfig(site.path());
    c.FTPHostName = "127.0.0.1:" + std::to_string(gavlin::test::UnusedLoopbackPort());
    c.FTPLogonName = "someone";
    WriteRecord(RecordPath<ConfigRecord>(site.path()), 1, c);
    site.write("HTML/old.htm", "an old page");
    ASSERT_EQ(ConfigSet("round.every-minutes", "15"), 0);
    StartTimer();
    QSignalSpy rounds(timer, &RoundTimer::roundFinished);
    ASSERT_TRUE(rounds.wait(30000));
    EXPECT_TRUE(
        QRegularExpression("^last round \\d\\d:\\d\\d: failed at upload \\(see log\\); next round \\d\\d:\\d\\d$")
            .match(Line())
            .hasMatch())
        << Line().toStdString();
    EXPECT_TRUE(timer->line()->toolTip().contains("gavlin.log"));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(RoundTimerTest, NeverWhileARecordWindowIsOpen) {
    ASSERT_EQ(ConfigSet("round.every-minutes", "5"), 0);
    StartTimer();
    QSignalSpy rounds(timer, &RoundTimer::roundFinished);
    auto* users = new frmUserEdit(site.path());
    OpenCommandWindow(&w, users);
    QTest::qWait(15 * kMinuteMs);
    EXPECT_EQ(rounds.count(), 0);
    EXPECT_EQ(RoundsInLog(), 0);
    EXPECT_EQ(Line(), "next round when the open window is closed");

    // The round that came due starts once the window has gone.
    users->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isEnabled());
    ASSERT_TRUE(rounds.wait(20000)) << Line().toStdString();
    EXPECT_TRUE(kOk.match(Line()).hasMatch()) << Line().toStdString();
    EXPECT_EQ(RoundsInLog(), 1);
}

TEST_F(RoundTimerTest, ARoundFromCronAtTheSameMomentKeepsThisOneOut) {
    ASSERT_EQ(ConfigSet("round.every-minutes", "5"), 0);
    std::optional<SiteLock> other(LockSite(site.path()));
    StartTimer();
    QSignalSpy rounds(timer, &RoundTimer::roundFinished);
    ASSERT_TRUE(rounds.wait(20000));
    EXPECT_TRUE(QRegularExpression("^last round \\d\\d:\\d\\d: not run, another Gavlin was working on the site; "
                                   "next round \\d\\d:\\d\\d$")
                    .match(Line())
                    .hasMatch())
        << Line().toStdString();
    EXPECT_TRUE(w.isEnabled());
    // Once the other has finished, the next round runs.
    other.reset();
    ASSERT_TRUE(rounds.wait(20000));
    EXPECT_TRUE(kOk.match(Line()).hasMatch()) << Line().toStdString();
}
