/*
 * Checks how ShowHelp reacts to each help command, using a small help file that SetUp writes to a
 * temporary directory. A blank file name or a bad command value must give exactly one message box
 * and no viewer. Valid commands open, or reuse, a single viewer whose topic, tab, keyword box and
 * index selection the tests inspect. The fixture points the help system at the temporary file
 * before each test and closes any viewer afterwards, so no window carries over from one test to
 * the next. A MessageRecorder catches every message box so that counts and texts can be checked,
 * and the last test goes through the main window's menu action.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include "platform/Locations.h"
#include "shell/AppContext.h"
#include "shell/Help.h"
#include "shell/HelpViewer.h"
#include "shell/frmMain.h"
#include "support/MessageRecorder.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::MessageRecorder;
using gavlin::test::TempDir;

namespace {

// The file has three topics. "messages" is a keyword of both mail and msg, so a search for it
// cannot settle on one topic and opens the index instead, which the partial-key checks rely on.
// The contents topic links to mail.
const char* const kHelp =
    "@topic contents Gavlin Help\n"
    "@keywords contents; start\n"
    "See [[mail]].\n"
    "@topic mail Retrieving Mail\n"
    "@keywords mail; messages; Message files\n"
    "Mail text.\n"
    "@topic msg Messages\n"
    "@keywords messages; No Users Currently on File\n"
    "Message text.\n";

// kHelpClose only schedules the viewer's deletion. Flushing DeferredDelete events makes
// CurrentHelpViewer() return nullptr straight away, as the checks after each close expect.
void CloseHelp() {
    ShowHelp(nullptr, kHelpClose);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class HelpTest : public ::testing::Test {
protected:
    // Tests that call SetHelpFile with another name do not affect the next test, because this runs
    // again before each one.
    void SetUp() override {
        dir.write("gavlin.hlp", kHelp);
        SetHelpFile((dir / "gavlin.hlp").string());
    }
    // Closing here also covers a test that stopped at a failed ASSERT, so it leaves no viewer
    // behind.
    void TearDown() override { CloseHelp(); }

    TempDir dir;
    MessageRecorder messages;
};

}  // namespace

TEST_F(HelpTest, BlankFileNameOrUnknownCommandGiveTheirMessageOnly) {
    struct Case {
        const char* file;
        int command;
        const char* message;
    } cases[] = {
        {"", kHelpContents, "No Help File Available"},
        {"   ", kHelpPartialKey, "No Help File Available"},
        {"  ", 99, "No Help File Available"},  // the file name is looked at first
        {"gavlin.hlp", 1, "Invalid Help Command Value"},
        {"gavlin.hlp", 0, "Invalid Help Command Value"},
        {"gavlin.hlp", 257, "Invalid Help Command Value"},
    };
    // Clearing the recorder for each case makes the size check count only that case's messages.
    for (const Case& c : cases) {
        SetHelpFile(c.file);
        messages.clear();
        ShowHelp(nullptr, c.command, "mail");
        // The file name and command in the failure text show which case went wrong.
        ASSERT_EQ(messages.shown().size(), 1u) << c.file << " " << c.command;
        EXPECT_EQ(messages.shown()[0].text, c.message);
        EXPECT_EQ(messages.shown()[0].title, "Gavlin");
        EXPECT_EQ(messages.shown()[0].icon, MsgIcon::None);
        EXPECT_EQ(messages.shown()[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(CurrentHelpViewer(), nullptr);
    }
}

TEST_F(HelpTest, ContentsHelpOnHelpKeywordSearchAndClose) {
    ShowHelp(nullptr, kHelpContents);
    HelpViewer* viewer = CurrentHelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentTopic(), "contents");
    // The four entries are the three topics of kHelp plus the built-in help-on-help topic.
    EXPECT_EQ(viewer->lstContents->count(), 4);  // the file's topics and help on help

    ShowHelp(nullptr, kHelpOnHelp);
    // A second ShowHelp reuses the open viewer instead of making a new one.
    EXPECT_EQ(CurrentHelpViewer(), viewer);
    EXPECT_EQ(viewer->CurrentTopic(), "help-on-help");

    // A key that is exactly one topic's keyword shows the topic.
    ShowHelp(nullptr, kHelpPartialKey, "MAIL");
    EXPECT_EQ(viewer->CurrentTopic(), "mail");
    // "MAIL" matched the keyword "mail", so the match ignores case. The key also lands in
    // txtKeyword, and the second tab is selected.
    EXPECT_EQ(viewer->tabHelp->currentIndex(), 1);
    EXPECT_EQ(viewer->txtKeyword->text(), "MAIL");

    // A keyword of two topics, or only the start of a keyword: the index opens there.
    ShowHelp(nullptr, kHelpPartialKey, "messages");
    // The topic is still "mail" from the call before, so opening the index at a keyword does not
    // change the topic shown.
    EXPECT_EQ(viewer->CurrentTopic(), "mail");
    EXPECT_EQ(viewer->lstIndex->currentItem()->text(), "messages - Retrieving Mail");
    ShowHelp(nullptr, kHelpPartialKey, "No Us");
    // "No Us" is only the start of msg's keyword, so that keyword is selected in the index while
    // the topic stays unchanged.
    EXPECT_EQ(viewer->lstIndex->currentItem()->text(), "No Users Currently on File");
    EXPECT_EQ(viewer->CurrentTopic(), "mail");

    // The history is contents, help-on-help, mail. The index-only calls added nothing to it, so
    // Back goes to help-on-help.
    QTest::mouseClick(viewer->cmdBack, Qt::LeftButton);
    EXPECT_EQ(viewer->CurrentTopic(), "help-on-help");

    CloseHelp();
    EXPECT_EQ(CurrentHelpViewer(), nullptr);
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(HelpTest, TypingInTheIndexFindsTheKeywordAndEnterShowsIt) {
    ShowHelp(nullptr, kHelpPartialKey, "");
    HelpViewer* viewer = CurrentHelpViewer();
    ASSERT_NE(viewer, nullptr);
    // Typing "sta" selects the first keyword that begins with it, "start" (a keyword of contents),
    // and Enter then shows that keyword's topic.
    QTest::keyClicks(viewer->txtKeyword, "sta");
    EXPECT_EQ(viewer->lstIndex->currentItem()->text(), "start");
    QTest::keyClick(viewer->txtKeyword, Qt::Key_Return);
    EXPECT_EQ(viewer->CurrentTopic(), "contents");
}

TEST_F(HelpTest, OnlineHelpOpensTheProgramsHelpFileWhateverTheSiteDirectory) {
    // The site's own folder holds no help file (or a stray one): the program's copy,
    // beside the executable, is the one opened.
    TempDir site;
    // A help file in the site folder that must not be the one opened.
    site.write("gavlin.hlp", "@topic stray Not the program's help\n@keywords stray\n");
    SetApplicationDirectory(site.path());
    // With a blank help file name, the menu action has to pick the file itself.
    SetHelpFile("");
    frmMain w;
    w.findChild<QAction*>("mnuOnlineHelp")->trigger();
    ASSERT_NE(CurrentHelpViewer(), nullptr) << messages.lastText();
    // The file opened is the copy beside the executable, not the one in the site directory.
    EXPECT_EQ(CurrentHelpViewer()->File(), (ExecutableDirectory() / "gavlin.hlp").string());
    EXPECT_EQ(CurrentHelpViewer()->CurrentTopic(), "contents");
    // The main window stays enabled while the viewer is open.
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(messages.shown().empty());
    CloseHelp();

    // A help file that is not there: the operator is told which file is missing.
    TempDir empty;
    // A path inside an empty directory, so the named file does not exist.
    SetHelpFile((empty / "gavlin.hlp").string());
    ShowHelp(&w, kHelpContents);
    EXPECT_EQ(CurrentHelpViewer(), nullptr);
    ASSERT_EQ(messages.shown().size(), 1u);
    // The one message contains the full path of the missing file.
    EXPECT_NE(messages.lastText().find((empty / "gavlin.hlp").string()), std::string::npos);
}
