// Boxes filled from a record show the start of the text: every stored field
// ends in blanks, and a caret left at the end scrolls the value out of view.
// Return on a focused button presses it, in these windows as in any other.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "AdminFixture.h"
#include "admin/frmAuctionEdit.h"
#include "admin/frmCategory.h"
#include "admin/frmUnValidatedItems.h"
#include "admin/frmUserEdit.h"
#include "admin/frmuvalid.h"
#include "shell/ButtonKeys.h"
#include "shell/frmConfig.h"

namespace gavlin::test {
namespace {

// One record of each file, every field holding a long typical value.
void WriteSite(const TempDir& d) {
    // The rest of the configuration keeps the values from DefaultConfigRecord. Only the fields
    // shown here get long values, so a caret left at the end of a box would hide their start.
    ConfigRecord c = DefaultConfigRecord();
    c.EmailAddress = "auctions.desk@antiques-example.com";
    c.EmailPop3HostName = "pop3.mail.antiques-example.com";
    c.FTPHostName = "ftp.webspace.antiques-example.com";
    c.FTPUploadDirectory = "/public_html/auctions/pages";
    c.MainMenuHeader = "templates/main-header.htm";
    WriteRecords(d / "config.dat", std::vector{c});
    WriteRecords(d / "category.dat", std::vector{CategoryRecord{"Antiques", "templates/antiques-header.htm",
                                                                "templates/antiques-footer.htm",
                                                                "http://www.antiques-example.com/sponsor"}});
    UserRecord u;
    u.Alias = "joe";
    u.RealName = "Joe Smith";
    u.Email = "joe.smith@mail.example.org";
    u.Address = "1234 Long Street Name, Apartment 56";
    u.Validated = "N";
    WriteRecords(d / "reguser.dat", std::vector{u});
    AuctionRecord a;
    a.Category = "Antiques";
    a.ItemName = "Oak chair";
    a.ImageURL = "http://www.antiques-example.com/pictures/oak-chair.jpg";
    a.SellerEmail = "joe.smith@mail.example.org";
    a.Description = "An old oak chair.";
    a.FileName = "abcdefgh.htm";
    a.Validated = "N";
    WriteRecords(d / "auctions.dat", std::vector{a});
}

// Every box with text has its caret at the start.
void ExpectEveryBoxShowsItsStart(QWidget* window, const char* name) {
    // Counts the boxes that hold text. The check at the end fails when none do, so a window that
    // loaded nothing cannot pass because it had nothing to check.
    int filled = 0;
    for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
        if (box->text().isEmpty()) continue;
        ++filled;
        // A box with no object name of its own is reported under its parent's name, so a failure
        // still points to a named control.
        const QString box_name =
            box->objectName().isEmpty() && box->parent() ? box->parent()->objectName() : box->objectName();
        EXPECT_EQ(box->cursorPosition(), 0) << name << " " << box_name.toStdString();
    }
    EXPECT_GT(filled, 0) << name;
}

}  // namespace

TEST(BoxFilling, EveryWindowShowsTheStartOfEachFilledBox) {
    TempDir d;
    WriteSite(d);
    // Records every message box shown while it lives. Any message shown makes the test fail, and
    // the failure prints the last text shown.
    MessageRecorder messages;
    struct Case {
        const char* name;
        QWidget* (*open)(const std::filesystem::path&);
        // When true, row 0 of the list is clicked so that the record fills the boxes. frmConfig
        // fills its boxes when it is built.
        bool selectEntry;
    } cases[] = {
        {"frmConfig", [](const std::filesystem::path& p) -> QWidget* { return new frmConfig(p); }, false},
        {"frmCategory", [](const std::filesystem::path& p) -> QWidget* { return new frmCategory(p); }, true},
        {"frmUserEdit", [](const std::filesystem::path& p) -> QWidget* { return new frmUserEdit(p); }, true},
        {"frmuvalid", [](const std::filesystem::path& p) -> QWidget* { return new frmuvalid(p); }, true},
        {"frmAuctionEdit", [](const std::filesystem::path& p) -> QWidget* { return new frmAuctionEdit(p); }, true},
        {"frmUnValidatedItems", [](const std::filesystem::path& p) -> QWidget* { return new frmUnValidatedItems(p); },
         true},
    };
    for (const Case& c : cases) {
        // Each window is built, checked and deleted before the next one, so no two windows share
        // the directory at once.
        QWidget* window = c.open(d.path());
        window->show();
        if (c.selectEntry) ClickEntry(window, 0);
        ExpectEveryBoxShowsItsStart(window, c.name);
        delete window;
    }
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();
}

TEST(BoxFilling, ReturnOnAFocusedButtonPressesIt) {
    // The key handling under test is installed on the whole application before the window exists,
    // so the window's buttons get it.
    InstallButtonKeys(QCoreApplication::instance());
    TempDir d;
    // The directory is empty, so the category list starts empty and, after one add, holds exactly
    // "Clocks".
    auto* window = new frmCategory(d.path());
    window->show();
    QTest::keyClicks(Child<QLineEdit>(window, "txtCatName"), "Clocks");
    auto* add = Child<QPushButton>(window, "cmdAdd");
    add->setFocus();
    // Waits up to 2000 ms because focus arrives only once the window is active. A key sent before
    // that could go to another widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->hasFocus(); }, 2000));
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(Entries(window), QStringList{"Clocks"});
    // Enter on the keypad too; Cancel closes the window.
    auto* cancel = Child<QPushButton>(window, "cmdCancel");
    cancel->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->hasFocus(); }, 2000));
    // Enter with KeypadModifier is the keypad's key, a different key from Return. Both must press
    // the focused button.
    QTest::keyClick(cancel, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(window->isVisible());
    delete window;
}

}  // namespace gavlin::test

namespace gavlin::test {

TEST(WindowSizes, ListsAndDescriptionsGrowWithTheirWindow) {
    TempDir d;
    WriteSite(d);
    MessageRecorder messages;
    struct Case {
        const char* name;
        QWidget* (*open)(const std::filesystem::path&);
        // The object name of the widget that must take the extra room when its window gets larger.
        const char* growing;  // the list or text area that takes the extra room
    } cases[] = {
        {"frmCategory", [](const std::filesystem::path& p) -> QWidget* { return new frmCategory(p); }, "lstCategory"},
        {"frmUserEdit", [](const std::filesystem::path& p) -> QWidget* { return new frmUserEdit(p); }, "lstCategory"},
        {"frmuvalid", [](const std::filesystem::path& p) -> QWidget* { return new frmuvalid(p); }, "lstCategory"},
        {"frmAuctionEdit", [](const std::filesystem::path& p) -> QWidget* { return new frmAuctionEdit(p); },
         "lstCategory"},
        {"frmAuctionEdit", [](const std::filesystem::path& p) -> QWidget* { return new frmAuctionEdit(p); },
         "txtDescription"},
        {"frmUnValidatedItems", [](const std::filesystem::path& p) -> QWidget* { return new frmUnValidatedItems(p); },
         "txtDescription"},
    };
    for (const Case& c : cases) {
        QWidget* window = c.open(d.path());
        window->show();
        // Lets the layout settle after show, so the size read as "before" is the one actually laid
        // out.
        QApplication::processEvents();
        auto* part = Child<QWidget>(window, c.growing);
        const QSize before = part->size();
        // Well beyond the smallest size: on the small test screen a window may
        // open below it, with its contents in a scroll area.
        window->resize(window->size() + QSize(800, 800));
        QApplication::processEvents();
        EXPECT_GT(part->height(), before.height()) << c.name << " " << c.growing;
        EXPECT_GT(part->width(), before.width()) << c.name << " " << c.growing;
        // Each window is deleted before the next case, so only one window is open at a time.
        delete window;
    }
}

}  // namespace gavlin::test
