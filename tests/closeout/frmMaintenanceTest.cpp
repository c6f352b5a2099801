/*
 * Drives the maintenance window through the closeout menu handler and through the main window, and
 * checks how the window locks and frees the main window, enables Done, and fills its progress log.
 * The run works off the window's thread. The tests therefore poll with QTRY macros, and one test
 * uses a promise pair to hold the run at its first clock read while the window is inspected
 * mid-run. Windows are found among the visible top-level widgets by object name and watched
 * through QPointer, which turns null once the deferred delete after closing is flushed. Message
 * boxes are read back through MessageRecorder, and each test points the application folder at a
 * fresh temporary directory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "CloseoutFixture.h"
#include "closeout/frmMaintenance.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/frmMain.h"
#include "support/MessageRecorder.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

// Returns null when no visible maintenance window exists, which the tests use to prove that no
// window opened.
frmMaintenance* OpenWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmMaintenance" && w->isVisible()) return qobject_cast<frmMaintenance*>(w);
    return nullptr;
}

void ChooseMaintenance(QWidget* mainWindow) {
    // The lookup by menu name only works once the closeout commands are installed. Because the
    // ASSERT sits in a void helper, a missing handler returns from this helper only; the test is
    // marked failed but the caller carries on.
    InstallCloseoutCommands();
    const MenuHandler* handler = FindMenuHandler("mnuMaintenance");
    ASSERT_NE(handler, nullptr);
    (*handler)(mainWindow);
}

// A closed window is deleted through a posted DeferredDelete event. Sending those events now lets
// the QPointer checks see the window gone without running the event loop.
void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(frmMaintenance, DoneStaysDisabledUntilTheRunEndsAndClosingEnablesTheMainWindow) {
    TempDir d;
    WriteAuctions(d, {EndedAuction("old lamp"), OpenAuction("new lamp")});
    SetApplicationDirectory(d.path());
    QWidget mainWindow;
    mainWindow.show();

    // The run reads the clock once it has started, off the window's thread:
    // hold it there while the window is looked at (and closed, in vain).
    std::promise<void> started, go;
    // The shared_future lets the clock lambda hold its own copy by value while the test keeps the
    // promise that releases it.
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> first{true};
    // started and first are captured by reference, so the override is cleared once the run has
    // finished, before these locals go out of scope.
    SetClockForTests([&, released] {
        // exchange lets only the first clock read block; later reads return at once. The 30-second
        // wait stops the run from hanging for good if go is never set.
        if (first.exchange(false)) {
            started.set_value();
            released.wait_for(std::chrono::seconds(30));
        }
        return At(2000, 6, 1, 12);
    });
    ChooseMaintenance(&mainWindow);
    // Once the future is ready, the run has started and is parked inside the clock, so the checks
    // below see the window mid-run.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    QPointer<frmMaintenance> w = OpenWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->cmdDone->isEnabled());
    EXPECT_FALSE(mainWindow.isEnabled());
    // close() returns false because the window refuses to close while the run is still working.
    EXPECT_FALSE(w->close());  // refused while the run works
    EXPECT_TRUE(w->isVisible());
    go.set_value();
    // QTRY keeps the event loop turning while it polls, so the run's results can reach the window.
    // Testing w first guards against a window that has already been deleted.
    QTRY_VERIFY_WITH_TIMEOUT(w && w->cmdDone->isEnabled(), 30000);
    SetClockForTests({});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Maintenance");
    EXPECT_EQ(w->cmdDone->text(), "&Done");
    EXPECT_TRUE(w->cmdDone->isEnabled());
    EXPECT_EQ(w->panProgress->value(), 100);
    // The ended auction produces two notification lines, the second with an empty address. The
    // open auction is checked but gets no notice.
    EXPECT_EQ(w->txtMaintenance->toPlainText(),
              "Running System Maintenance\n"
              "Checking Auction old lamp\n"
              "Making Mail Notification Message for seller@example.com\n"
              "Making Mail Notification Message for \n"
              "Checking Auction new lamp\n"
              "Deleting Old Auctions from Main Database\n"
              "Deleting Auction for seller@example.com\n"
              "Maintenance Run Finished\n");
    // The main window stays disabled after the run ends; only closing the maintenance window
    // enables it again.
    EXPECT_FALSE(mainWindow.isEnabled());

    QTest::mouseClick(w->cmdDone, Qt::LeftButton);
    FlushDeletes();
    EXPECT_FALSE(w);
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST(frmMaintenance, AnEmptyAuctionsFileOpensNoWindow) {
    TempDir d;
    // A one-byte file holds no whole record, so it counts as having no auctions and is left
    // untouched.
    d.write("auctions.dat", "x");
    SetApplicationDirectory(d.path());
    QWidget mainWindow;
    mainWindow.show();
    MessageRecorder boxes;
    ChooseMaintenance(&mainWindow);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "No Auctions Found!");
    EXPECT_EQ(boxes.shown()[0].title, "Gavlin");
    EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::None);
    EXPECT_EQ(boxes.shown()[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(OpenWindow(), nullptr);
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_EQ(d.read("auctions.dat"), "x");
}

TEST(frmMaintenance, AFileErrorIsShownAndDoneIsEnabled) {
    TempDir d;
    WriteAuctions(d, {EndedAuction("old lamp")});
    const std::string before = d.read("auctions.dat");
    // Under the 2000 clock the run writes its archive to 2000.old, so a directory at that path
    // makes the run fail there.
    fs::create_directory(d / "2000.old");
    SetApplicationDirectory(d.path());
    QWidget mainWindow;
    mainWindow.show();
    MessageRecorder boxes;
    FixedClock clock(At(2000, 6, 1, 12));
    ChooseMaintenance(&mainWindow);
    // Waits up to 30 seconds, because the error box comes from the run off the window's thread.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown().size(), std::size_t{1}, 30000);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find("2000.old"), std::string::npos) << boxes.shown()[0].text;
    EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Critical);
    QPointer<frmMaintenance> w = OpenWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->cmdDone->isEnabled());
    EXPECT_EQ(d.read("auctions.dat"), before);
    // Once the run has failed, the window accepts close, and the main window is enabled again.
    w->close();
    FlushDeletes();
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST(frmMaintenance, StartsFromThePictureButtonAndTheMenuOfTheMainWindow) {
    TempDir d;
    SetApplicationDirectory(d.path());
    InstallCloseoutCommands();
    frmMain mainWindow;
    mainWindow.show();
    MessageRecorder boxes;
    FixedClock clock(At(2000, 6, 1, 12));

    QAction* menuItem = mainWindow.findChild<QAction*>("mnuMaintenance");
    ASSERT_NE(menuItem, nullptr);
    menuItem->trigger();
    // With no auctions file at all, the menu shows this message, which differs from the one for an
    // empty file, and opens no window.
    EXPECT_EQ(boxes.lastText(), "No Auctions Currently on File");
    EXPECT_EQ(OpenWindow(), nullptr);

    WriteAuctions(d, {EndedAuction("old lamp")});
    QTest::mouseClick(mainWindow.imgMaintenance, Qt::LeftButton);
    QPointer<frmMaintenance> w = OpenWindow();
    ASSERT_TRUE(w);
    QTRY_VERIFY_WITH_TIMEOUT(w && w->cmdDone->isEnabled(), 30000);
    EXPECT_TRUE(w->txtMaintenance->toPlainText().endsWith("Maintenance Run Finished\n"));
    EXPECT_FALSE(mainWindow.isEnabled());
    QTest::mouseClick(w->cmdDone, Qt::LeftButton);
    FlushDeletes();
    EXPECT_TRUE(mainWindow.isEnabled());
    // The only auction had ended, so the run leaves auctions.dat with zero bytes.
    EXPECT_EQ(fs::file_size(d / "auctions.dat"), 0u);
}
