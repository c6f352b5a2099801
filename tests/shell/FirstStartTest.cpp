// The first start of a new site: the assistant, driven as real widgets, and
// `gavlin init` write what the configuration and category windows write with
// the same answers; Cancel leaves the first start as it always was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "admin/frmCategory.h"
#include "cli/Cli.h"
#include "html/Theme.h"
#include "shell/FirstStartWizard.h"
#include "shell/Gui.h"
#include "shell/frmConfig.h"
#include "shell/frmMain.h"
#include "store/AppDir.h"
#include "store/NoticeSettings.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "support/MessageRecorder.h"
#include "support/TempDir.h"

namespace gavlin {
namespace {

using test::MessageRecorder;
using test::TempDir;
namespace fs = std::filesystem;

const char* const kName = "Garden & Plant Club of Ashby-de-la-Zouch";  // longer than EmailUserName holds

// The answers of every test here, on loopback ports where nothing listens.
const std::vector<std::string> kInitArgs = {"init",
                                            "--site-name",
                                            kName,
                                            "--address",
                                            "auctions@club.example.org",
                                            "--pop3-host",
                                            "127.0.0.1",
                                            "--pop3-port",
                                            "1",
                                            "--pop3-tls",
                                            "none",
                                            "--pop3-user",
                                            "auctions",
                                            "--pop3-password",
                                            "mail pw",
                                            "--smtp-host",
                                            "127.0.0.1",
                                            "--smtp-port",
                                            "1",
                                            "--smtp-tls",
                                            "none",
                                            "--web-host",
                                            "127.0.0.1:1",
                                            "--web-dir",
                                            "/www/auction",
                                            "--web-user",
                                            "club",
                                            "--web-password",
                                            "ftp pw",
                                            "--public-address",
                                            "https://club.example.org/auction",
                                            "--category",
                                            "Books",
                                            "--category",
                                            "Garden & Plants"};

// Runs init with kInitArgs on dir through the same parser and command runner as the command line.
// The input stream is empty, so nothing waits for typing. A parse error or a nonzero exit fails
// the test with the error output.
void Init(const fs::path& dir) {
    const CommandLine cl = ParseCommandLine(kInitArgs);
    ASSERT_EQ(cl.action, CommandLine::Action::Command) << cl.error;
    std::ostringstream out, err;
    std::istringstream in;
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    options.in = &in;
    ASSERT_EQ(RunCommand(cl.command, dir, out, err, options), 0) << err.str();
}

template <class W>
W* Child(QWidget* window, const char* name) {
    // Finds a child widget by object name. A missing one fails the test, but null is still
    // returned.
    W* w = window->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The settings of gavlin.ini as "section.key = value" lines, in a fixed order.
std::vector<std::string> SettingLines(const fs::path& dir, bool withSiteName) {
    // Only the listed sections are read, in this order, so the lines from two sites line up for
    // comparison. withSiteName false leaves out site.name alone.
    const Settings s = Settings::Load(dir);
    std::vector<std::string> out;
    for (const char* section : {"config.dat", "notices", "members", "upload", "site", "pop3", "smtp", "ftp"})
        for (const std::string& key : s.keys(section))
            if (withSiteName || std::string(section) + "." + key != "site.name")
                out.push_back(std::string(section) + "." + key + " = " + s.value(section, key));
    return out;
}

FirstStartWizard* OpenWizard() {
    // Returns the visible assistant among the top-level windows, or null before it opens and after
    // it closes.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wizard = qobject_cast<FirstStartWizard*>(w); wizard && wizard->isVisible()) return wizard;
    return nullptr;
}

frmMain* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w); m && m->isVisible()) return m;
    return nullptr;
}

// Starts the windows on dir as a first start does and waits for the assistant.
FirstStartWizard* StartNewSite(const fs::path& dir) {
    // The current directory is saved and restored around the start, so StartGui's effect on it
    // does not reach later tests.
    const fs::path cwd = fs::current_path();
    StartGui(dir, SplashTimes{20, 40});
    const bool opened = QTest::qWaitFor([] { return OpenWizard() != nullptr; }, 5000);
    fs::current_path(cwd);
    return opened ? OpenWizard() : nullptr;
}

void Press(QWizard* wizard, QWizard::WizardButton which) {
    QTest::mouseClick(wizard->button(which), Qt::LeftButton);
    // After the click, waits up to 15 seconds until the assistant is no longer busy, so the next
    // step sees the finished page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !static_cast<FirstStartWizard*>(wizard)->busy(); }, 15000));
}

void Type(QWidget* window, const char* box, const QString& text) {
    auto* edit = Child<QLineEdit>(window, box);
    // Cleared first so the typing replaces any text the assistant filled in.
    edit->clear();
    QTest::keyClicks(edit, text);
}

void CloseAll() {
    if (frmMain* main = MainWindow()) main->close();
    // Runs the queued deletions after closing, so the next test starts without leftover top-level
    // windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
}

class FirstStart : public ::testing::Test {
protected:
    // An unknown domain's look-up meets a closed port at once, never the network.
    void SetUp() override { ::setenv("GAVLIN_AUTOCONFIG_BASE", "https://127.0.0.1:1", 1); }
    // Closes the test's windows before the look-up base variable is removed.
    void TearDown() override {
        CloseAll();
        ::unsetenv("GAVLIN_AUTOCONFIG_BASE");
    }
};

TEST_F(FirstStart, InitWritesWhatTheConfigurationAndCategoryWindowsWrite) {
    TempDir byInit, byWindows;
    Init(byInit.path());

    // A first start of the windows, then the two windows with the same answers.
    PrepareApplicationDirectory(byWindows.path());
    // Each writer returns an empty value on success, so ASSERT_FALSE stops the test if the theme
    // or notice defaults cannot be written.
    ASSERT_FALSE(WriteThemeFilesForNewSite(byWindows.path()));
    ASSERT_FALSE(WriteNoticeDefaultsForNewSite(byWindows.path()));
    MessageRecorder messages;
    {
        frmConfig window(byWindows.path());
        window.show();
        const std::pair<const char*, const char*> boxes[] = {
            {"txtEmailAddress", "auctions@club.example.org"},
            {"txtEmailUserName", kName},
            {"txtEmailPop3HostName", "127.0.0.1:1"},
            {"txtEmailPop3UserName", "auctions"},
            {"txtEmailPop3Password", "mail pw"},
            {"txtEmailSMTPHostName", "127.0.0.1:1"},
            {"txtEmailSMTPUserName", "auctions"},
            {"txtEmailSMTPPassword", "mail pw"},
            {"txtFTPHostName", "127.0.0.1:1"},
            {"txtFTPUploadDirectory", "/www/auction"},
            {"txtFTPLogonName", "club"},
            {"txtFTPLogonPassword", "ftp pw"},
            {"txtPublicAddress", "https://club.example.org/auction"},
        };
        // setText is enough because only the saved result is compared.
        for (const auto& [box, text] : boxes) Child<QLineEdit>(&window, box)->setText(QString::fromLatin1(text));
        QTest::mouseClick(Child<QPushButton>(&window, "cmdSave"), Qt::LeftButton);
    }
    {
        frmCategory window(byWindows.path());
        window.show();
        // Each category is added with its own Add click, in the order init was given them.
        for (const char* name : {"Books", "Garden & Plants"}) {
            Child<QLineEdit>(&window, "txtCatName")->setText(name);
            QTest::mouseClick(Child<QPushButton>(&window, "cmdAdd"), Qt::LeftButton);
        }
    }
    // Any message shown fails the test, with the last message's text.
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();
    for (const char* file : {"config.dat", "category.dat"}) EXPECT_EQ(byInit.read(file), byWindows.read(file)) << file;
    // The site's name is the one setting the windows do not ask for.
    EXPECT_EQ(SettingLines(byInit.path(), false), SettingLines(byWindows.path(), false));
    EXPECT_EQ(Settings::Load(byInit.path()).value("site", "name"), kName);
}

// Drives the assistant through its pages with init's answers and checks that a wrong public
// address is refused before anything is saved. It then compares the saved files, settings, theme
// files and log with init's.
TEST_F(FirstStart, TheAssistantWritesWhatInitWritesAndTriesTheServers) {
    TempDir byInit, byAssistant;
    Init(byInit.path());
    MessageRecorder messages;
    FirstStartWizard* w = StartNewSite(byAssistant.path());
    ASSERT_NE(w, nullptr);
    frmMain* main = MainWindow();
    ASSERT_NE(main, nullptr);
    // The main window stays disabled while the assistant is open.
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(w->currentPage()->objectName(), "pageSite");

    Type(w, "txtSiteName", kName);
    Type(w, "txtSiteAddress", "auctions@club.example.org");
    Press(w, QWizard::NextButton);
    ASSERT_EQ(w->currentPage()->objectName(), "pageMail");
    // club.example.org is unknown, and its look-up goes to the closed loopback port set in SetUp.
    EXPECT_TRUE(w->lblProvider->text().startsWith("No mail settings are known for club.example.org"))
        << w->lblProvider->text().toStdString();
    // The mail user starts as the site address.
    EXPECT_EQ(w->txtMailUser->text(), "auctions@club.example.org");
    Type(w, "txtPop3Host", "127.0.0.1");
    w->spnPop3Port->setValue(1);
    // Index 2 must give the same setting as --pop3-tls none, since the files are compared with
    // init's.
    w->cmbPop3Tls->setCurrentIndex(2);
    Type(w, "txtSmtpHost", "127.0.0.1");
    w->spnSmtpPort->setValue(1);
    w->cmbSmtpTls->setCurrentIndex(2);
    Type(w, "txtMailUser", "auctions");
    Type(w, "txtMailPassword", "mail pw");
    EXPECT_EQ(w->txtMailPassword->echoMode(), QLineEdit::Password);
    Press(w, QWizard::NextButton);
    ASSERT_EQ(w->currentPage()->objectName(), "pageWeb");
    Type(w, "txtWebHost", "127.0.0.1:1");
    Type(w, "txtWebDirectory", "/www/auction");
    Type(w, "txtWebUser", "club");
    Type(w, "txtWebPassword", "ftp pw");
    Press(w, QWizard::NextButton);
    // A public address without a scheme. It passes this page and is only refused when the pages
    // are saved.
    Type(w, "txtPublicAddress", "club.example.org/auction");
    Press(w, QWizard::NextButton);
    ASSERT_EQ(w->currentPage()->objectName(), "pageCategories");
    QTest::keyClicks(w->txtCategories, "Books");
    QTest::keyClick(w->txtCategories, Qt::Key_Return);
    QTest::keyClicks(w->txtCategories, "Garden & Plants");

    // A wrong answer is named before anything is saved, and the page stays.
    Press(w, QWizard::NextButton);
    EXPECT_EQ(w->currentPage()->objectName(), "pageCategories");
    EXPECT_NE(messages.lastText().find("The public address must be blank or a web address"), std::string::npos)
        << messages.lastText();
    // The configuration still holds the default record, which shows nothing was written before the
    // error.
    EXPECT_EQ(byAssistant.read("config.dat"), EncodeRecord(DefaultConfigRecord()));
    Press(w, QWizard::BackButton);
    Type(w, "txtPublicAddress", "https://club.example.org/auction");
    // Two presses: first on from the categories page, then on again to the test page, which saves
    // and tries the servers.
    Press(w, QWizard::NextButton);
    Press(w, QWizard::NextButton);

    ASSERT_EQ(w->currentPage()->objectName(), "pageTest");
    const std::string results = w->txtTestResults->toPlainText().toStdString();
    // The results start with "Saved." and name each mail server tried at the closed port 1.
    EXPECT_EQ(results.rfind("Saved.", 0), 0u) << results;
    EXPECT_NE(results.find("POP3 127.0.0.1:1"), std::string::npos) << results;
    EXPECT_NE(results.find("SMTP 127.0.0.1:1"), std::string::npos) << results;
    for (const char* file : {"config.dat", "category.dat"})
        EXPECT_EQ(byAssistant.read(file), byInit.read(file)) << file;
    EXPECT_EQ(SettingLines(byAssistant.path(), true), SettingLines(byInit.path(), true));
    for (const ThemeFile& f : ThemeFiles()) EXPECT_EQ(byAssistant.read(f.name), f.text) << f.name;
    // The window leaves the lines a command leaves in the log.
    const std::string log = byAssistant.read("gavlin.log");
    EXPECT_NE(log.find("init   Set up the site Garden & Plant Club"), std::string::npos) << log;
    EXPECT_NE(log.find("categories   Added the category Garden & Plants."), std::string::npos) << log;
    // The mail password must not reach the log.
    EXPECT_EQ(log.find("mail pw"), std::string::npos);

    // Back and on again saves again: no category twice.
    Press(w, QWizard::BackButton);
    Press(w, QWizard::NextButton);
    EXPECT_EQ(byAssistant.read("category.dat"), byInit.read("category.dat"));

    // Finish must close the assistant and enable the main window again.
    Press(w, QWizard::FinishButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenWizard() == nullptr; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([main] { return main->isEnabled(); }, 2000));
}

// An address at a known provider fills the mail page. A new address refills only the fields the
// user did not edit, and Cancel leaves what a first start without the assistant leaves.
TEST_F(FirstStart, AKnownProviderFillsTheMailPageAndCancelLeavesTheDefaultSite) {
    TempDir dir;
    MessageRecorder messages;
    FirstStartWizard* w = StartNewSite(dir.path());
    ASSERT_NE(w, nullptr);
    frmMain* main = MainWindow();
    ASSERT_NE(main, nullptr);
    Type(w, "txtSiteName", "Club");
    Type(w, "txtSiteAddress", "club@gmail.com");
    Press(w, QWizard::NextButton);
    EXPECT_EQ(w->txtPop3Host->text(), "pop.gmail.com");
    EXPECT_EQ(w->spnPop3Port->value(), 995);
    // Index 0 goes with port 995 here, and index 1 with port 587 in the gmx case.
    EXPECT_EQ(w->cmbPop3Tls->currentIndex(), 0);
    EXPECT_EQ(w->txtSmtpHost->text(), "smtp.gmail.com");
    EXPECT_EQ(w->txtMailUser->text(), "club@gmail.com");
    EXPECT_NE(w->lblProvider->text().indexOf("https://myaccount.google.com/apppasswords"), -1);

    // Another address replaces what the table filled in; what the user typed stays.
    Type(w, "txtPop3Host", "pop.mine.test");
    Press(w, QWizard::BackButton);
    Type(w, "txtSiteAddress", "club@gmx.de");
    Press(w, QWizard::NextButton);
    // The typed POP3 host survives the change of address, while the SMTP fields follow the new
    // provider.
    EXPECT_EQ(w->txtPop3Host->text(), "pop.mine.test");
    EXPECT_EQ(w->txtSmtpHost->text(), "mail.gmx.net");
    EXPECT_EQ(w->spnSmtpPort->value(), 587);
    EXPECT_EQ(w->cmbSmtpTls->currentIndex(), 1);
    EXPECT_EQ(w->txtMailUser->text(), "club@gmx.de");

    Press(w, QWizard::CancelButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenWizard() == nullptr; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([main] { return main->isEnabled(); }, 2000));
    // What a first start has always left: the default record and the HTML folder.
    EXPECT_EQ(dir.read("config.dat"), EncodeRecord(DefaultConfigRecord()));
    EXPECT_TRUE(fs::is_directory(dir / "HTML"));
    EXPECT_FALSE(dir.exists("category.dat"));
    // Cancel writes no site name to the settings.
    EXPECT_FALSE(Settings::Load(dir.path()).get("site", "name"));
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();
}

// A directory already prepared counts as an existing site, so the main window must open enabled
// and no assistant may appear.
TEST_F(FirstStart, AnExistingSiteOpensNoAssistant) {
    TempDir dir;
    PrepareApplicationDirectory(dir.path());
    const fs::path cwd = fs::current_path();
    StartGui(dir.path(), SplashTimes{20, 40});
    ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow() != nullptr; }, 5000));
    fs::current_path(cwd);
    // A short wait gives a late assistant the chance to appear before its absence is checked.
    QTest::qWait(50);
    EXPECT_EQ(OpenWizard(), nullptr);
    EXPECT_TRUE(MainWindow()->isEnabled());
}

}  // namespace
}  // namespace gavlin
