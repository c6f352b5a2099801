// Every window as the operator meets it on a small screen: access keys that
// do not collide, Tab in the order of the layout, a frame inside the screen's
// available area and the command buttons in view. The program runs on small
// screens (see CMakeLists.txt): 1280x800 and 1366x768 at scale factor 2, so
// 640x400 and 683x384 to the windows, and 1024x600 at scale factor 1;
// GAVLIN_TEST_SCREEN names the size the windows should see.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <map>
#include <set>

#include "closeout/frmMaintenance.h"
#include "mail/frmDownloadEmail.h"
#include "mail/frmUploadEmail.h"
#include "shell/AppContext.h"
#include "shell/Centre.h"
#include "shell/ColourScheme.h"
#include "shell/Subsystems.h"
#include "shell/frmGeneric.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "store/AppDir.h"
#include "support/MessageRecorder.h"
#include "support/RecordFiles.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::MessageRecorder;
using gavlin::test::TempDir;

namespace {

void FinishDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A site on which every command of the main window opens its window: one
// category, one user and one auction, both waiting for validation.
class Site {
public:
    Site() {
        PrepareApplicationDirectory(dir.path());
        SetApplicationDirectory(dir.path());
        CategoryRecord c;
        c.CatName = "Books";
        test::WriteRecords(dir / "category.dat", std::vector<CategoryRecord>{c});
        UserRecord u;
        u.Alias = "ann";
        u.RealName = "Ann Smith";
        u.Email = "ann@example.com";
        u.Validated = "N";
        test::WriteRecords(dir / "reguser.dat", std::vector<UserRecord>{u});
        AuctionRecord a;
        a.FileName = "abcdefgh.htm";
        a.Validated = "N";
        a.Category = "Books";
        a.ItemName = "An old book";
        a.EndMonth = "12";
        a.EndDay = "31";
        a.EndYear = "2099";
        test::WriteRecords(dir / "auctions.dat", std::vector<AuctionRecord>{a});
    }
    TempDir dir;
};

std::set<QWidget*> OpenWindows() {
    std::set<QWidget*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) open.insert(w);
    return open;
}

void Show(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << window->objectName().toStdString();
    QCoreApplication::processEvents();
}

// The menu commands that run something (pages, the maintenance run) rather than open a window to work in.
bool RunsAtOnce(const QString& item) {
    static const std::set<QString> run{"mnuExit",     "mnuMaintenance", "mnuHTMLAll",      "mnuAuctionRegister",
                                       "mnuNewItems", "mnuIndividual",  "mnuCategoryHTML", "mnuMainMenu"};
    return run.count(item) > 0;
}

// Opens every window of the program in turn, each from its menu command where
// it has one, and hands it to check; returns the names of the windows seen.
std::set<QString> ForEachWindow(const std::function<void(QWidget*)>& check) {
    InstallAllCommands();
    Site site;
    MessageRecorder messages;
    std::set<QString> seen;
    auto visit = [&](QWidget* window) {
        seen.insert(window->objectName());
        check(window);
    };

    auto* main = new frmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    Show(main);
    visit(main);
    for (QAction* menu : main->menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator() || RunsAtOnce(item->objectName())) continue;
            EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
            const std::set<QWidget*> before = OpenWindows();
            item->trigger();
            QCoreApplication::processEvents();
            for (QWidget* w : OpenWindows()) {
                if (before.count(w)) continue;
                QCoreApplication::processEvents();
                visit(w);
                w->close();
            }
            FinishDeletes();
            EXPECT_TRUE(main->isEnabled()) << item->objectName().toStdString();
        }
    }
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();

    // The windows that commands show while they run.
    frmGeneric progress;
    Show(&progress);
    visit(&progress);
    frmMaintenance maintenance;
    Show(&maintenance);
    visit(&maintenance);
    frmSplash splash([] {}, 60 * 60 * 1000, 0);
    Show(&splash);
    visit(&splash);
    main->close();
    FinishDeletes();
    return seen;
}

const std::set<QString> kEveryWindow{"frmMain",
                                     "frmConfig",
                                     "frmCategory",
                                     "frmMaintenance",
                                     "frmAuctionEdit",
                                     "frmUserEdit",
                                     "frmUnValidatedItems",
                                     "frmuvalid",
                                     "frmUploadEmail",
                                     "frmDownloadEmail",
                                     "frmFTP",
                                     "frmAbout",
                                     "frmHelp",
                                     "frmGeneric",
                                     "frmSplash"};

std::string Name(const QObject* o) {
    return o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName().toStdString();
}

// Access key -> the controls that carry it.
using KeyOwners = std::map<QString, std::vector<std::string>>;

void AddKey(KeyOwners& keys, const QString& text, const std::string& owner) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) keys[key.toString()].push_back(owner + " \"" + text.toStdString() + "\"");
}

std::string Clashes(const KeyOwners& keys) {
    std::string out;
    for (const auto& [key, owners] : keys) {
        if (owners.size() < 2) continue;
        out += key.toStdString() + ":";
        for (const std::string& o : owners) out += " " + o;
        out += "; ";
    }
    return out;
}

// The access keys of the controls the operator can see now.
KeyOwners VisibleKeys(QWidget* window) {
    KeyOwners keys;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            AddKey(keys, b->text(), Name(b));
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            AddKey(keys, l->text(), Name(l));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            AddKey(keys, g->title(), Name(g));
        else if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) AddKey(keys, t->tabText(i), Name(t->parent()));
    }
    return keys;
}

void ExpectNoSharedAccessKeys(QWidget* window) {
    const std::string name = Name(window);
    // Each page of a tab control in turn: only the shown page's controls answer.
    const auto tabs = window->findChildren<QTabWidget*>();
    bool checked = false;
    for (QTabWidget* tab : tabs) {
        const int shown = tab->currentIndex();
        for (int i = 0; i < tab->count(); ++i) {
            tab->setCurrentIndex(i);
            EXPECT_EQ(Clashes(VisibleKeys(window)), "") << name << ", page " << i;
        }
        tab->setCurrentIndex(shown);
        checked = true;
    }
    if (!checked) {
        EXPECT_EQ(Clashes(VisibleKeys(window)), "") << name;
    }
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        KeyOwners titles;
        for (QAction* menu : main->menuBar()->actions()) {
            AddKey(titles, menu->text(), Name(menu));
            KeyOwners items;
            for (QAction* item : menu->menu()->actions())
                if (!item->isSeparator() && item->isVisible()) AddKey(items, item->text(), Name(item));
            EXPECT_EQ(Clashes(items), "") << name << ", menu " << Name(menu);
        }
        // The menu titles "&HTML" and "&Help" are the site's fixed captions, which
        // operators and their notes know; they are the one pair allowed to share.
        for (auto& [key, owners] : titles)
            if (owners.size() == 2 && owners[0].rfind("mnuHTML ", 0) == 0 && owners[1].rfind("mnuHelp ", 0) == 0)
                owners.pop_back();
        EXPECT_EQ(Clashes(titles), "") << name << ", menu bar";
    }
}

}  // namespace

TEST(WindowLayoutTest, NoTwoControlsOfAWindowShareAnAccessKey) {
    const std::set<QString> seen = ForEachWindow(ExpectNoSharedAccessKeys);
    for (const QString& w : kEveryWindow) EXPECT_TRUE(seen.count(w)) << "not opened: " << w.toStdString();
}

// The screen's available area, as the windows see it: the size the test was started for.
QRect SmallScreen() {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QByteArray expected = qgetenv("GAVLIN_TEST_SCREEN");
    const QString seen = QString("%1x%2").arg(available.width()).arg(available.height());
    if (expected.isEmpty()) {
        EXPECT_LE(available.width(), 640) << "the program runs on a small screen at scale factor 2";
    } else {
        EXPECT_EQ(seen.toStdString(), expected.toStdString()) << "the screen the test was started for";
    }
    return available;
}

bool InScrollingArea(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p)) return true;
    return false;
}

// The buttons that act on the whole window: its commands, never scrolled away.
bool IsCommand(const QString& name) {
    static const std::set<QString> commands{"cmdSave",     "cmdExit",     "cmdTest",    "cmdAdd",
                                            "cmdAddNew",   "cmdSaveEdit", "cmdDelete",  "cmdCancel",
                                            "cmdDone",     "cmdValidate", "cmdConnect", "cmdManual",
                                            "cmdPutFiles", "cmdClose",    "cmdBack",    "cmdHelpOnHelp"};
    return commands.count(name) > 0;
}

TEST(WindowLayoutTest, CommandButtonsStayInViewOutsideTheScrollingFields) {
    const QRect available = SmallScreen();
    std::set<QString> commandsSeen;
    const std::set<QString> seen = ForEachWindow([&](QWidget* window) {
        const std::string name = Name(window);
        QList<QWidget*> buttons;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) buttons << b;
        // The main window's picture buttons are pictures that click.
        for (QWidget* w : window->findChildren<QWidget*>(QRegularExpression("^img"))) buttons << w;
        for (QWidget* b : buttons) {
            if (!b->isVisibleTo(window)) continue;
            const std::string where = name + " " + Name(b);
            if (IsCommand(b->objectName())) {
                commandsSeen.insert(b->objectName());
                EXPECT_FALSE(InScrollingArea(b)) << where << " scrolls with the fields";
            }
            if (InScrollingArea(b)) continue;
            const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
            EXPECT_TRUE(available.contains(global))
                << where << " at " << global.x() << "," << global.y() << " size " << global.width() << "x"
                << global.height() << " outside the screen";
            EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << where << " cut off by the window's edge";
        }
    });
    EXPECT_EQ(seen, kEveryWindow);
    for (const char* c : {"cmdSave", "cmdExit", "cmdAddNew", "cmdSaveEdit", "cmdDelete", "cmdValidate"})
        EXPECT_TRUE(commandsSeen.count(c)) << c << " was not seen";
}

TEST(WindowLayoutTest, EveryWindowOpensInsideTheAvailableAreaAndStaysUsable) {
    const QRect available = SmallScreen();
    const std::set<QString> seen = ForEachWindow([&](QWidget* window) {
        const std::string name = Name(window);
        if (!(window->windowFlags() & Qt::FramelessWindowHint)) {
            EXPECT_NE(window->frameGeometry(), window->geometry()) << name << ": no frame to check";
        }
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << name << " at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " size "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        // The contents fit, or their fields scroll.
        const QSize smallest = window->layout() ? window->layout()->totalMinimumSize() : window->minimumSizeHint();
        const bool fits = smallest.width() <= window->width() && smallest.height() <= window->height();
        EXPECT_TRUE(fits || window->findChild<QScrollArea*>("scrollContents")) << name;
        // The main window's commands are in its menu bar, which never scrolls with the picture.
        if (!qobject_cast<QMainWindow*>(window)) {
            EXPECT_FALSE(window->findChild<QScrollArea*>("scrollContents"))
                << name << ": the whole window scrolls, its buttons with it";
        }
    });
    EXPECT_EQ(seen, kEveryWindow);
}

TEST(WindowLayoutTest, PlaceFrameCentresShrinksAndKeepsTheTitleBarOnScreen) {
    const QRect area(0, 30, 640, 370);  // a panel across the top
    struct Case {
        const char* what;
        QSize frame, smallest;
        QRect expected;
    } cases[] = {
        {"fits: centred", {200, 100}, {100, 50}, {220, 165, 200, 100}},
        {"larger: shrunk to the area", {1060, 680}, {300, 200}, area},
        {"wider only", {800, 100}, {300, 50}, {0, 165, 640, 100}},
        {"cannot shrink enough: top left", {900, 500}, {700, 450}, {0, 30, 700, 450}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceFrame(c.frame, c.smallest, area), c.expected) << c.what;
}

// Tab goes down the column of buttons, then to the log and round again.
TEST(WindowLayoutTest, MailWindowsTabThroughButtonsInLayoutOrder) {
    Site site;
    MessageRecorder messages;
    frmDownloadEmail download(site.dir.path());
    frmUploadEmail send(site.dir.path());
    const std::pair<QWidget*, std::vector<std::string>> cases[] = {
        {&download, {"cmdManual", "cmdDone", "chkBlock", "txtStatus", "cmdConnect"}},
        {&send, {"cmdDone", "chkBlock", "txtStatus", "cmdConnect"}},
    };
    for (const auto& [window, expected] : cases) {
        Show(window);
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->findChild<QWidget*>("cmdConnect")->setFocus();
        std::vector<std::string> order;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.push_back(Name(QApplication::focusWidget()));
        }
        EXPECT_EQ(order, expected) << Name(window);
        window->hide();
    }
}

// Manual disables the buttons while it runs; afterwards the focus is back on
// Manual, so the next Space runs it again instead of unticking Enable Blocking.
TEST(WindowLayoutTest, FocusReturnsToTheButtonThatRanTheCommand) {
    Site site;
    MessageRecorder messages;
    frmDownloadEmail w(site.dir.path());
    Show(&w);
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy finished(&w, &MailWindow::commandFinished);
    for (int round = 0; round < 2; ++round) {
        w.cmdManual->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(finished.count() > round || finished.wait(20000)) << "round " << round;
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(Name(QApplication::focusWidget()), "cmdManual") << "round " << round;
        EXPECT_TRUE(w.chkBlock->isChecked());
    }
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();
}

// The configuration window: named in the title bar; each password beside where
// it comes from; Tab from the tabs down the page shown and along the buttons.
TEST(WindowLayoutTest, ConfigurationWindowKeepsPasswordsOnTheirPageAndTabsInLayoutOrder) {
    InstallAllCommands();
    Site site;
    MessageRecorder messages;
    auto* main = new frmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    Show(main);
    main->findChild<QAction*>("mnuConfiguration")->trigger();
    QCoreApplication::processEvents();
    QWidget* config = nullptr;
    for (QWidget* w : OpenWindows())
        if (w->objectName() == "frmConfig") config = w;
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->windowTitle().toStdString(), "Configuration");

    auto* tabs = config->findChild<QTabWidget*>("tabConfig");
    ASSERT_NE(tabs, nullptr);
    auto* passwords = config->findChild<QWidget*>("pagePasswords");
    for (const char* box : {"txtEmailPop3Password", "txtEmailSMTPPassword", "txtFTPLogonPassword",
                            "cmbPop3PasswordFrom", "cmbSMTPPasswordFrom", "cmbFTPPasswordFrom", "cmdShowPasswords"})
        EXPECT_TRUE(passwords->isAncestorOf(config->findChild<QWidget*>(box)))
            << box << " is not on the Passwords page";
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_FALSE(QKeySequence::mnemonic(tabs->tabText(i)).isEmpty()) << tabs->tabText(i).toStdString();

    // The boxes of the EMAIL and FTP frames start at the same place.
    const auto left = [&](const char* box) { return config->findChild<QWidget*>(box)->mapTo(config, QPoint()).x(); };
    EXPECT_EQ(left("txtEmailAddress"), left("txtFTPLogonName"));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(left("txtEmailPop3Password"), left("txtFTPLogonPassword"));
    EXPECT_EQ(left("cmbSMTPPasswordFrom"), left("cmbFTPPasswordFrom"));

    QApplication::setActiveWindow(config);
    ASSERT_TRUE(QTest::qWaitForWindowActive(config));
    const std::vector<std::string> expected{"txtEmailAddress",
                                            "txtEmailUserName",
                                            "txtEmailPop3HostName",
                                            "txtEmailPop3UserName",
                                            "txtEmailSMTPHostName",
                                            "txtEmailSMTPUserName",
                                            "txtFTPLogonName",
                                            "txtFTPHostName",
                                            "txtFTPUploadDirectory",
                                            "optManualValidate",
                                            "optCommercial",
                                            "txtMainMenuHeader",
                                            "txtMainMenuFooter",
                                            "txtRegistrationHeader",
                                            "txtRegistrationFooter",
                                            "txtItemsHeader",
                                            "txtItemsFooter",
                                            "cmdModernLook",
                                            "cmdTest",
                                            "cmdSave",
                                            "cmdExit",
                                            "tabConfig"};
    tabs->setCurrentIndex(0);
    tabs->setFocus();
    std::vector<std::string> order;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The tab bar stands for its tab control.
        order.push_back(qobject_cast<QTabBar*>(focus) ? Name(focus->parentWidget()) : Name(focus));
    }
    EXPECT_EQ(order, expected);
    config->close();
    main->close();
    FinishDeletes();
}

// Not a check: pictures of every window for a person to look at, taken when
// GAVLIN_SHOTS_DIR names a folder (run under xvfb-run with the xcb platform;
// GAVLIN_SHOTS_SCHEME is light or dark, GAVLIN_SHOTS_TAG goes into the names).
TEST(WindowLayoutTest, Screenshots) {
    const QString dir = QString::fromLocal8Bit(qgetenv("GAVLIN_SHOTS_DIR"));
    if (dir.isEmpty()) GTEST_SKIP() << "GAVLIN_SHOTS_DIR is not set";
    const QString scheme = QString::fromLocal8Bit(qgetenv("GAVLIN_SHOTS_SCHEME"));
    const QString tag = QString::fromLocal8Bit(qgetenv("GAVLIN_SHOTS_TAG"));
    ApplyColourScheme(scheme == "dark" ? ColourScheme::Dark : ColourScheme::Light);
    ForEachWindow([&](QWidget* window) {
        window->raise();
        auto shoot = [&](const QString& name) {
            QTest::qWait(300);
            const QString file = QString("%1/%2-%3-%4.png").arg(dir, name, scheme, tag);
            EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << file.toStdString();
        };
        shoot(window->objectName());
        // Every page of a tab control.
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
            for (int i = 1; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                shoot(window->objectName() + "-" + tabs->tabText(i).remove(QChar('&')));
            }
    });
}
