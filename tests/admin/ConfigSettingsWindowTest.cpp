// The configuration window and gavlin.ini: values longer than their fields,
// where the passwords come from, and the Test button.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <sstream>

#include "AdminFixture.h"
#include "cli/Cli.h"
#include "shell/frmConfig.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Settings.h"
#include "support/MuteServer.h"

namespace gavlin::test {
namespace {

// gavlin config set NAME VALUE, as another run does it while the window is open.
void ConfigSet(const TempDir& dir, const std::string& name, const std::string& value) {
    const CommandLine cl = ParseCommandLine({"config", "set", name, value});
    ASSERT_EQ(cl.action, CommandLine::Action::Command) << cl.error;
    std::ostringstream out, err;
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    EXPECT_EQ(RunCommand(cl.command, dir.path(), out, err, options), 0) << err.str();
}

// A keyring that the windows registered, with no desktop keyring running.
struct NoKeyringRunning {
    NoKeyringRunning() {
        SetKeyring({[](const std::string&) -> std::string { throw std::runtime_error("not running"); },
                    [](const std::string&, const std::string&) { throw std::runtime_error("not running"); }});
        SetKeyringCheck([] { return std::optional<std::string>("no desktop keyring is running"); });
    }
    ~NoKeyringRunning() {
        SetKeyring({});
        SetKeyringCheck({});
    }
};

TEST(ConfigSettingsWindow, LongValuesAreKeptInFullAndTheNoteNamesThem) {
    TempDir dir;
    const auto file = RecordPath<ConfigRecord>(dir.path());
    WriteRecord(file, 1, DefaultConfigRecord());
    const std::string pop3User = "firstname.lastname@gmail.com";
    const std::string smtpHost = "smtp://smtp-mail.outlook.com:587";
    {
        frmConfig window(dir.path());
        auto* note = Child<QLabel>(&window, "lblFullValues");
        EXPECT_TRUE(note->isHidden());
        Child<QLineEdit>(&window, "txtEmailPop3UserName")->setText(QString::fromStdString(pop3User));
        Child<QLineEdit>(&window, "txtEmailSMTPHostName")->setText(QString::fromStdString(smtpHost));
        EXPECT_FALSE(note->isHidden());
        EXPECT_EQ(note->text(),
                  "Longer than config.dat holds, kept in full in gavlin.ini: EMAIL POP3 UserName (28 characters; "
                  "config.dat holds 20), EMAIL SMTP HostName (32 characters; config.dat holds 30).");
        Click(&window, "cmdSave");
    }
    EXPECT_EQ(ReadWholeFile(file).substr(307, 20), pop3User.substr(0, 20));
    EXPECT_EQ(ReadConfig(dir.path()).EmailPop3UserName, pop3User);

    // Opened again, the boxes show the whole values; an unchanged save keeps the record's bytes.
    const std::string before = ReadWholeFile(file);
    const std::string settingsBefore = dir.read("gavlin.ini");
    frmConfig window(dir.path());
    EXPECT_EQ(Child<QLineEdit>(&window, "txtEmailPop3UserName")->text().toStdString(), pop3User);
    EXPECT_EQ(Child<QLineEdit>(&window, "txtEmailSMTPHostName")->text().toStdString(), smtpHost);
    Click(&window, "cmdSave");
    EXPECT_EQ(ReadWholeFile(file), before);
    EXPECT_EQ(dir.read("gavlin.ini"), settingsBefore);
}

// The Receipts page shows and keeps the notice settings; a site whose
// gavlin.ini does not mention them gets no key until a box is changed.
TEST(ConfigSettingsWindow, ReceiptSettingsAreShownAndKeptOnlyWhenChanged) {
    TempDir dir;
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, DefaultConfigRecord());
    dir.write("gavlin.ini", "# mine\n[notices]\noutbid = on\n");
    {
        frmConfig window(dir.path());
        EXPECT_FALSE(Child<QCheckBox>(&window, "chkReceipts")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(&window, "chkOutbid")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(&window, "chkConfirmAddress")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(&window, "txtPublicAddress")->text(), "");
        Click(&window, "cmdSave");
    }
    EXPECT_EQ(dir.read("gavlin.ini"), "# mine\n[notices]\noutbid = on\n");
    {
        frmConfig window(dir.path());
        Child<QCheckBox>(&window, "chkReceipts")->setChecked(true);
        Child<QCheckBox>(&window, "chkOutbid")->setChecked(false);
        Child<QCheckBox>(&window, "chkConfirmAddress")->setChecked(true);
        // Kept as config set keeps it: with the slash that ends a folder's address.
        Child<QLineEdit>(&window, "txtPublicAddress")->setText(" https://club.example.org/auction ");
        Click(&window, "cmdSave");
    }
    const Settings s = Settings::Load(dir.path());
    EXPECT_EQ(s.get("notices", "receipts"), "on");
    EXPECT_EQ(s.get("notices", "outbid"), "off");
    EXPECT_EQ(s.get("members", "confirm-address"), "on");
    EXPECT_EQ(s.get("site", "public-address"), "https://club.example.org/auction/");
    frmConfig window(dir.path());
    EXPECT_TRUE(Child<QCheckBox>(&window, "chkReceipts")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&window, "chkOutbid")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&window, "chkConfirmAddress")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(&window, "txtPublicAddress")->text(), "https://club.example.org/auction/");

    // An address that is no web address is refused as config set refuses it;
    // it alone is not written, and the box says the other change is saved.
    const std::string recordBefore = dir.read("config.dat");
    MessageRecorder boxes;
    Child<QLineEdit>(&window, "txtPublicAddress")->setText("club.example.org/auction");
    Child<QCheckBox>(&window, "chkOutbid")->setChecked(true);
    Click(&window, "cmdSave");
    EXPECT_NE(boxes.lastText().find("http://"), std::string::npos) << boxes.lastText();
    EXPECT_NE(boxes.lastText().find("The other changes are saved."), std::string::npos) << boxes.lastText();
    EXPECT_EQ(Settings::Load(dir.path()).get("site", "public-address"), "https://club.example.org/auction/");
    EXPECT_EQ(Settings::Load(dir.path()).get("notices", "outbid"), "on");
    EXPECT_EQ(dir.read("config.dat"), recordBefore);
    // Until it is mended, each Save refuses it again.
    Click(&window, "cmdSave");
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.lastText().find("The other changes"), std::string::npos) << boxes.lastText();
}

TEST(ConfigSettingsWindow, APasswordFromACommandLeavesTheRecordBlankAndPasswordsAreMasked) {
    TempDir dir;
    ConfigRecord c = DefaultConfigRecord();
    c.EmailSMTPPassword = "old secret";
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, c);
    MessageRecorder boxes;
    frmConfig window(dir.path());
    auto* password = Child<QLineEdit>(&window, "txtEmailSMTPPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // A masked box shows as many dots as the password has letters, none for
    // the blanks that pad the field, so an unset password shows no dots.
    EXPECT_EQ(password->text(), "old secret");
    EXPECT_EQ(Child<QLineEdit>(&window, "txtEmailPop3Password")->text(), "");
    Click(&window, "cmdShowPasswords");
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);

    Child<QComboBox>(&window, "cmbSMTPPasswordFrom")->setCurrentIndex(static_cast<int>(PasswordFrom::Command));
    EXPECT_FALSE(password->isEnabled());
    // A command source without a command is refused, and nothing is written.
    const std::string before = ReadWholeFile(RecordPath<ConfigRecord>(dir.path()));
    Click(&window, "cmdSave");
    EXPECT_EQ(boxes.lastText(), "smtp.password-from command needs a command: set smtp.password-command first.");
    EXPECT_EQ(ReadWholeFile(RecordPath<ConfigRecord>(dir.path())), before);

    Child<QLineEdit>(&window, "txtSMTPPasswordCommand")->setText("oauth2-token-helper --account club");
    Child<QCheckBox>(&window, "chkSMTPOAuth2")->setChecked(true);
    Click(&window, "cmdSave");
    EXPECT_EQ(ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(dir.path()), 1).EmailSMTPPassword,
              std::string(20, ' '));
    const Settings s = Settings::Load(dir.path());
    EXPECT_EQ(s.get("smtp", "password-from"), "command");
    EXPECT_EQ(s.get("smtp", "password-command"), "oauth2-token-helper --account club");
    EXPECT_EQ(s.get("smtp", "logon"), "oauth2");
    EXPECT_FALSE(s.get("pop3", "password-from"));

    frmConfig again(dir.path());
    EXPECT_EQ(Child<QComboBox>(&again, "cmbSMTPPasswordFrom")->currentIndex(), static_cast<int>(PasswordFrom::Command));
    EXPECT_TRUE(Child<QCheckBox>(&again, "chkSMTPOAuth2")->isChecked());
}

TEST(ConfigSettingsWindow, TestReportsEachServer) {
    TempDir dir;
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = "127.0.0.1:1";  // nothing listens on port 1
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, c);
    MessageRecorder boxes;
    frmConfig window(dir.path());
    Click(&window, "cmdTest");
    for (int i = 0; i < 3000 && boxes.shown().empty(); ++i) QTest::qWait(10);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string text = boxes.lastText();
    EXPECT_EQ(text.find("The saved settings were tried"), 0u) << text;
    EXPECT_NE(text.find("\nPOP3 127.0.0.1:1 fails: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nSMTP: no server is set; not checked."), std::string::npos) << text;
    EXPECT_NE(text.find("\nFTP: no server is set; not checked."), std::string::npos) << text;
}

// A POP3 server that accepts and says nothing holds a Test for many seconds:
// Exit and the close box still end the window at once, and the abandoned
// check, ending later, shows nothing and touches nothing of the window.
TEST(ConfigSettingsWindow, ExitAndTheCloseBoxEndTheWindowDuringATest) {
    MuteServer silent("");
    TempDir dir;
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = silent.hostPort();
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, c);
    for (const bool exitButton : {true, false}) {
        SCOPED_TRACE(exitButton ? "Exit" : "the close box");
        MessageRecorder boxes;
        QPointer<frmConfig> window = new frmConfig(dir.path());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        Click(window, "cmdTest");
        QTest::qWait(500);  // the check waits for the silent server now
        QElapsedTimer t;
        t.start();
        if (exitButton)
            Click(window, "cmdExit");
        else
            window->close();
        for (int i = 0; i < 100 && window; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(10);
        }
        EXPECT_FALSE(window);
        EXPECT_LT(t.elapsed(), 500);
        // The check ends on its own meanwhile (asked to stop); no box follows.
        QTest::qWait(7000);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText();
    }
}

}  // namespace
}  // namespace gavlin::test

namespace gavlin::test {
namespace {

// The window open, another run sets a gavlin.ini key; a Save in the window,
// with or without a change of its own, never writes the window's stale value
// over it: "Configuration Changed", and the window then shows the stored
// value; the next Save keeps both changes.
TEST(ConfigSettingsWindow, ASettingChangedMeanwhileIsNeverUndoneBySave) {
    const struct {
        const char* name;
        const char* value;
        const char* section;
        const char* key;
        std::function<QString(frmConfig&)> shown;
    } cases[] = {
        {"notices.receipts", "on", "notices", "receipts",
         [](frmConfig& w) { return Child<QCheckBox>(&w, "chkReceipts")->isChecked() ? "on" : "off"; }},
        {"notices.outbid", "on", "notices", "outbid",
         [](frmConfig& w) { return Child<QCheckBox>(&w, "chkOutbid")->isChecked() ? "on" : "off"; }},
        {"site.public-address", "https://club.example.org/", "site", "public-address",
         [](frmConfig& w) { return Child<QLineEdit>(&w, "txtPublicAddress")->text(); }},
        {"smtp.password-command", "pass show smtp", "smtp", "password-command",
         [](frmConfig& w) { return Child<QLineEdit>(&w, "txtSMTPPasswordCommand")->text(); }},
    };
    for (const auto& c : cases) {
        for (const bool ownChange : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ownChange ? ", with a change in the window" : ""));
            TempDir dir;
            WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, DefaultConfigRecord());
            MessageRecorder boxes;
            frmConfig window(dir.path());
            ConfigSet(dir, c.name, c.value);
            if (ownChange) Child<QLineEdit>(&window, "txtEmailAddress")->setText("me@example.com");
            Click(&window, "cmdSave");
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].title, "Configuration Changed");
            EXPECT_EQ(Settings::Load(dir.path()).get(c.section, c.key), c.value);
            EXPECT_EQ(c.shown(window), QString::fromLatin1(c.value));
            EXPECT_EQ(Trim(ReadConfig(dir.path()).EmailAddress), "auctions@example.com");

            Child<QLineEdit>(&window, "txtEmailAddress")->setText("me@example.com");
            Click(&window, "cmdSave");
            EXPECT_EQ(boxes.shown().size(), 1u) << boxes.lastText();
            EXPECT_EQ(Settings::Load(dir.path()).get(c.section, c.key), c.value);
            EXPECT_EQ(Trim(ReadConfig(dir.path()).EmailAddress), "me@example.com");
        }
    }
}

// A Save leaves in gavlin.log the lines config set leaves for the same
// changes, a password only as "(set)".
TEST(ConfigSettingsWindow, SaveWritesItsLinesToTheSiteLog) {
    TempDir dir;
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, DefaultConfigRecord());
    MessageRecorder boxes;
    frmConfig window(dir.path());
    Child<QLineEdit>(&window, "txtEmailAddress")->setText("shop@example.org");
    Child<QLineEdit>(&window, "txtEmailSMTPPassword")->setText("s3cret");
    Child<QCheckBox>(&window, "chkReceipts")->setChecked(true);
    Click(&window, "cmdSave");
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText();
    const std::string log = dir.read("gavlin.log");
    for (const char* line : {"EmailAddress = shop@example.org", "EmailSMTPPassword = (set)", "notices.receipts = on",
                             "config set: notices.receipts, EmailAddress, EmailSMTPPassword"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    // A Save without a change leaves no line.
    Click(&window, "cmdSave");
    EXPECT_EQ(dir.read("gavlin.log"), log);
}

// Without a desktop keyring running, choosing it is refused with the reason
// and the other places, and only that change: the other change of the same
// Save is saved, and the password stays in config.dat rather than going nowhere.
TEST(ConfigSettingsWindow, KeyringWithoutADesktopSessionBlocksOnlyItsOwnChange) {
    NoKeyringRunning keyring;
    TempDir dir;
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3Password = "hunter2";
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, c);
    MessageRecorder boxes;
    frmConfig window(dir.path());
    Child<QComboBox>(&window, "cmbPop3PasswordFrom")->setCurrentIndex(static_cast<int>(PasswordFrom::Keyring));
    Child<QLineEdit>(&window, "txtEmailPop3Password")->setText("new secret");
    Child<QLineEdit>(&window, "txtFTPHostName")->setText("ftp.example.org");
    Click(&window, "cmdSave");
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string text = boxes.lastText();
    EXPECT_NE(text.find("The POP3 password cannot be kept in the desktop keyring: no desktop keyring is running."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Stored in config.dat\" or \"Output of a command\""), std::string::npos) << text;
    EXPECT_EQ(text.find("The given address is empty"), std::string::npos);
    const ConfigRecord stored = ReadConfig(dir.path());
    EXPECT_EQ(Trim(stored.FTPHostName), "ftp.example.org");
    EXPECT_EQ(Trim(stored.EmailPop3Password), "hunter2");
    EXPECT_FALSE(Settings::Load(dir.path()).get("pop3", "password-from"));

    // Choosing a command instead goes through.
    Child<QLineEdit>(&window, "txtPop3PasswordCommand")->setText("pass show pop");
    Child<QComboBox>(&window, "cmbPop3PasswordFrom")->setCurrentIndex(static_cast<int>(PasswordFrom::Command));
    Click(&window, "cmdSave");
    EXPECT_EQ(boxes.shown().size(), 1u) << boxes.lastText();
    EXPECT_EQ(Settings::Load(dir.path()).get("pop3", "password-from"), "command");
    EXPECT_EQ(ReadConfig(dir.path()).EmailPop3Password, std::string(20, ' '));
}

}  // namespace
}  // namespace gavlin::test
