/*
 * Checks the splash screen's timing and layout, and what a start does to a site directory: on a
 * first start, a second start, a read-only directory and a config.dat other users can read. Each
 * startup test calls Start, which runs StartGui, waits for a visible frmMain and returns it. The
 * test then inspects files and the messages MessageRecorder caught, and closes the window with
 * CloseMainWindow. The read-only case re-runs this test binary as another user, passing it the
 * directory and expected verb through environment variables.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "shell/Gui.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "store/RecordFile.h"
#include "support/MessageRecorder.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::MessageRecorder;
using gavlin::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Returns the first visible frmMain among the top-level widgets; a hidden one is skipped, and
// nullptr means none is shown yet.
frmMain* VisibleMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w); m && m->isVisible()) return m;
    return nullptr;
}

bool SplashOpen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmSplash*>(w) && w->isVisible()) return true;
    return false;
}

// Starts the windows with short splash times and waits for the main window.
// The working directory is put back: the test's directory goes away.
frmMain* Start(const fs::path& dir) {
    // StartGui moves the working directory into dir, which the check below confirms; the old one
    // is restored so the TempDir can be removed afterwards.
    const fs::path cwd = fs::current_path();
    StartGui(dir, SplashTimes{20, 40});
    // Gives up after 5000 ms; the nullptr returned then makes each caller's ASSERT_NE stop the
    // test.
    bool opened = QTest::qWaitFor([] { return VisibleMainWindow() != nullptr; }, 5000);
    EXPECT_EQ(fs::current_path(), dir);
    fs::current_path(cwd);
    return opened ? VisibleMainWindow() : nullptr;
}

void CloseMainWindow(frmMain* main) {
    main->close();
    // Runs any pending deferred deletions now, so the closed window's objects are gone before the
    // test's directory and recorder go out of scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(10);
}

}  // namespace

TEST(Splash, TimerThenWaitThenMainWindowThenSplashCloses) {
    QElapsedTimer clock;
    qint64 shownAt = -1;
    bool splashVisibleWhenMainShown = false;
    // The callback records when it runs and whether the splash is still up at that moment; with 50
    // and 150 it is expected no sooner than 198 ms after show.
    auto* splash = new frmSplash(
        [&] {
            shownAt = clock.elapsed();
            splashVisibleWhenMainShown = SplashOpen();
        },
        50, 150);
    // Frees the splash when it closes, since the test keeps no owner for it.
    splash->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(splash->timer1->objectName(), "timer1");
    for (auto [label, text] : {std::pair{"lblProductName", "Gavlin"},
                               {"lblTitle", "World Wide Web Auction System"},
                               {"lblVersion", "Gavlin Version 1.0 32 bit for Windows 95/98/NT"}}) {
        const QLabel* shown = splash->findChild<QLabel*>(label);
        ASSERT_NE(shown, nullptr) << label;
        EXPECT_EQ(shown->text(), text) << label;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen: for a 640-wide screen and a 400-wide splash, x is (640 - 400)
    // / 2 = 120.
    EXPECT_EQ(splash->pos(), QPoint((screen.width() - splash->width()) / 2, (screen.height() - splash->height()) / 2));
    clock.start();
    splash->show();
    // 30 ms is short of the first 50 ms, so the callback must not have run yet.
    QTest::qWait(30);
    EXPECT_EQ(shownAt, -1);  // not before the timer
    EXPECT_TRUE(SplashOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt >= 0; }, 5000));
    EXPECT_GE(shownAt, 50 + 150 - 2);  // the clocks of timer and test may differ by a tick
    EXPECT_TRUE(splashVisibleWhenMainShown);
    // One more pass of the event loop lets the splash close after the callback has returned.
    QTest::qWait(1);
    EXPECT_FALSE(SplashOpen());
}

TEST(Startup, FirstStartMakesDefaultConfigAndHtmlAndOpensMainWindow) {
    TempDir dir;
    MessageRecorder messages;
    frmMain* main = Start(dir.path());
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(SplashOpen());
    EXPECT_EQ(main->lblStatus->text(), "Gavlin Version 1.0");
    // Exactly one encoded default record, with nothing before or after it.
    EXPECT_EQ(dir.read("config.dat"), EncodeRecord(DefaultConfigRecord()));
    EXPECT_TRUE(fs::is_directory(dir / "HTML"));
    // A new site answers its visitors: receipts and outbid notices on.
    EXPECT_NE(dir.read("gavlin.ini").find("[notices]\nreceipts = on\noutbid = on\n"), std::string::npos);
    // Gives any queued message box time to appear before checking that none was shown.
    QTest::qWait(10);
    EXPECT_TRUE(messages.shown().empty());

    // With no categories, editing auctions answers with a box rather than opening a window.
    main->findChild<QAction*>("mnuAuctionsEdit")->trigger();
    EXPECT_EQ(messages.lastText(),
              "No Categories have been defined.  Select System Menu then Category Maintenance to add new Categories.");
    CloseMainWindow(main);
}

TEST(Startup, SecondStartLeavesConfigAlone) {
    TempDir dir;
    ConfigRecord config = DefaultConfigRecord();
    config.EmailAddress = "operator@site.test";
    config.Reserved2 = "kept as it is";
    AppendRecord(dir / "config.dat", config);
    // A partial record at the end must survive too: the file is compared byte for byte after the
    // start.
    dir.write("config.dat", dir.read("config.dat") + "partial tail");
    const std::string before = dir.read("config.dat");
    MessageRecorder messages;
    frmMain* main = Start(dir.path());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(dir.read("config.dat"), before);
    // gavlin.ini is written only when config.dat has to be made.
    EXPECT_FALSE(dir.exists("gavlin.ini"));
    CloseMainWindow(main);
}

// Root ignores permission bits, so the start runs as an ordinary user, in a
// fresh copy of this program: a forked child of a running Qt program may hang
// on a lock held by one of its threads.
TEST(Startup, ReadOnlyDirectoryNamesConfigFileAndStillOpens) {
    // Set only in the re-run child, which starts in the directory it names and reports through its
    // exit code.
    if (const char* readOnly = std::getenv("GAVLIN_READ_ONLY_START")) {
        MessageRecorder messages;
        frmMain* main = Start(readOnly);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }, 5000));
        const ShownMessage& m = messages.shown().front();
        EXPECT_NE(m.text.find(std::string("config.dat could not be ") + std::getenv("GAVLIN_READ_ONLY_VERB")),
                  std::string::npos)
            << m.text;
        EXPECT_EQ(m.title, "Gavlin");
        EXPECT_EQ(m.icon, MsgIcon::Exclamation);
        EXPECT_TRUE(main->isVisible());
        EXPECT_TRUE(main->isEnabled());
        CloseMainWindow(main);
        return;
    }
    // A read-only directory, and a config.dat the operator may not read.
    for (const bool unreadableFile : {false, true}) {
        TempDir dir;
        gavlin::test::OpenForNobody(dir.path());
        if (unreadableFile) {
            dir.write("config.dat", EncodeRecord(DefaultConfigRecord()));
            // With no permission bits, the operator cannot open the file, so the expected verb is
            // "read".
            fs::permissions(dir / "config.dat", fs::perms::none);
        } else {
            // Without write bits no file can be created, so the verb is "created", and config.dat
            // must still be absent afterwards.
            fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
        // Everything the child needs is made before the fork: it only calls execve.
        std::vector<std::string> env;
        // Copies the current environment, then adds the directory and verb the child reads at its
        // start.
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("GAVLIN_READ_ONLY_START=" + dir.path().string());
        env.push_back(std::string("GAVLIN_READ_ONLY_VERB=") + (unreadableFile ? "read" : "created"));
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        // Limits the child to this one test, which then takes the environment-variable branch.
        std::string filter = "--gtest_filter=Startup.ReadOnlyDirectoryNamesConfigFileAndStillOpens";
        char* argv[] = {self.data(), filter.data(), nullptr};
        // execve returns only on failure, so 99 means the child never ran; 0 means its test
        // passed.
        int rc = gavlin::test::RunAsNobody([&] {
            ::execve(argv[0], argv, envp.data());
            return 99;
        });
        EXPECT_EQ(rc, 0) << (unreadableFile ? "unreadable config.dat" : "read-only directory");
        if (!unreadableFile) {
            EXPECT_FALSE(dir.exists("config.dat"));
        }
    }
}

// A config.dat that other users can read is named once, in a box after the
// main window opens, with the command that closes it; its mode is left alone.
TEST(Startup, ConfigReadableByOthersIsNamedOnceWithTheFix) {
    TempDir dir;
    AppendRecord(dir / "config.dat", DefaultConfigRecord());
    fs::permissions(dir / "config.dat",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    MessageRecorder messages;
    frmMain* main = Start(dir.path());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }, 5000));
    // A further wait, so a second box would have time to show before the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(messages.shown().size(), 1u);
    const std::string& text = messages.shown()[0].text;
    EXPECT_NE(text.find("can be read by other users"), std::string::npos) << text;
    // The text carries the full path to config.dat, ready to paste.
    EXPECT_NE(text.find("chmod 600 " + (dir / "config.dat").string()), std::string::npos) << text;
    EXPECT_EQ(messages.shown()[0].icon, MsgIcon::Exclamation);
    // others_read is still set: the program named the problem but left the mode as it was.
    EXPECT_EQ(fs::status(dir / "config.dat").permissions() & fs::perms::others_read, fs::perms::others_read);
    CloseMainWindow(main);
}
