/*
 * Tests the HTML menu commands as the window program reaches them. InstallHtmlCommands registers
 * handlers that FindMenuHandler looks up by menu name, and calling one with the main window starts
 * a run. During the run a visible "frmGeneric" top-level widget shows progress and the main window
 * is disabled. A test-only message handler stands in for each message box, records the window
 * state at that moment and answers Ok so the run goes on. The run keeps going after the handler
 * call returns, so each test waits with QTRY_VERIFY until the main window is enabled again.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"
#include "platform/QtMessenger.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/frmGeneric.h"
#include "shell/frmMain.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {
// Looks for the progress window by object name among the visible top-level widgets. It returns
// null once that window is hidden or gone, which is how the tests tell whether progress is still
// shown.
QWidget* ProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmGeneric" && w->isVisible()) return w;
    return nullptr;
}
}  // namespace

// Checks only that each of the six menu names has a handler after installation; none of the
// handlers is run.
TEST(HtmlMenu, EveryCommandIsRegistered) {
    InstallHtmlCommands();
    for (const char* name :
         {"mnuHTMLAll", "mnuAuctionRegister", "mnuNewItems", "mnuIndividual", "mnuCategoryHTML", "mnuMainMenu"})
        EXPECT_NE(FindMenuHandler(name), nullptr) << name;
}

// Make-all without categories: both messages come while the progress window
// is up and the main window is disabled; afterwards the window is gone.
TEST(HtmlMenu, MakeAllShowsProgressWindowWhileRunning) {
    InstallHtmlCommands();
    // Site makes a fresh site directory, and pointing the application directory at it makes the
    // commands read and write there.
    Site s;
    SetApplicationDirectory(s.path());
    QWidget main;
    main.setObjectName("frmMain");
    main.show();
    // The snapshot is taken inside the message handler because by the end of the run the progress
    // window is gone and the main window is enabled again.
    struct Seen {
        std::string text;
        bool progressShown, mainEnabled;
    };
    std::vector<Seen> seen;
    SetMessageHandlerForTests([&](const ShownMessage& m) {
        seen.push_back({m.text, ProgressWindow() != nullptr, main.isEnabled()});
        return MsgResult::Ok;
    });
    (*FindMenuHandler("mnuHTMLAll"))(&main);
    // Processes events until the run enables the main window again; seen is complete only after
    // this.
    QTRY_VERIFY(main.isEnabled());
    // Clears the test handler so later tests get the normal message handling back.
    SetMessageHandlerForTests({});
    // Exactly two messages are expected, both with the missing-categories text; the pages checked
    // at the end show that the run goes on past them.
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& x : seen) {
        EXPECT_EQ(x.text,
                  "No Category Listings Found!  Enter some categories at the SYSTEM - CATEGORY MAINTENANCE Menu");
        EXPECT_TRUE(x.progressShown);
        EXPECT_FALSE(x.mainEnabled);
    }
    QTRY_VERIFY(main.isEnabled());
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_TRUE(s.hasPage("gavlin.htm"));
    EXPECT_TRUE(s.hasPage("register.htm"));
}

// From the real main window: the Auctions picture runs make-all, a menu item
// its own command.
TEST(HtmlMenu, MainWindowPictureAndMenuItem) {
    InstallHtmlCommands();
    Site s;
    SetApplicationDirectory(s.path());
    // The real frmMain is used here, so the click and the menu item go through its own wiring.
    frmMain main;
    main.show();
    std::vector<bool> progressShown;
    SetMessageHandlerForTests([&](const ShownMessage&) {
        // Records true only if, at that moment, the progress window is up and the main window is
        // disabled.
        progressShown.push_back(ProgressWindow() != nullptr && !main.isEnabled());
        return MsgResult::Ok;
    });
    QTest::mouseClick(main.imgAuctions, Qt::LeftButton);
    QTRY_VERIFY(main.isEnabled());
    EXPECT_EQ(progressShown, (std::vector<bool>{true, true}));
    // inform.htm is used as evidence that the click ran make-all.
    EXPECT_TRUE(s.hasPage("inform.htm"));

    // Removing gavlin.htm lets its return show that the single menu item rewrote it.
    std::filesystem::remove(s.path() / "HTML/gavlin.htm");
    QAction* item = main.findChild<QAction*>("mnuMainMenu");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    QTRY_VERIFY(main.isEnabled());
    SetMessageHandlerForTests({});
    EXPECT_TRUE(s.hasPage("gavlin.htm"));
    // The single-page command shows no message, so the count stays at the two from make-all.
    EXPECT_EQ(progressShown.size(), 2u);
}

// The operator closes the progress window (Alt+F4) while the generators work:
// the window stays until the run has ended, then goes by itself.
TEST(HtmlMenu, ProgressWindowCannotBeClosedDuringTheRun) {
    InstallHtmlCommands();
    Site s;
    SetApplicationDirectory(s.path());
    QWidget main;
    main.show();
    std::vector<bool> closed;
    SetMessageHandlerForTests([&](const ShownMessage&) {
        QWidget* progress = ProgressWindow();
        // close() returns false when the widget refuses the close. A missing window pushes true,
        // so a false entry means the window was present and refused to close.
        closed.push_back(progress == nullptr || progress->close());
        return MsgResult::Ok;
    });
    (*FindMenuHandler("mnuHTMLAll"))(&main);
    // The handler has returned, but the run is still going and the main window is still disabled.
    EXPECT_FALSE(main.isEnabled());
    QTRY_VERIFY(main.isEnabled());
    SetMessageHandlerForTests({});
    // Both messages found the window up, and both close attempts were refused.
    EXPECT_EQ(closed, (std::vector<bool>{false, false}));
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_TRUE(s.hasPage("register.htm"));
}
