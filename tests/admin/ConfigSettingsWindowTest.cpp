// The configuration window and gavlin.ini: values longer than their fields,
// where the passwords come from, and the Test button.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "AdminFixture.h"
#include "shell/frmConfig.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Settings.h"
#include "support/MuteServer.h"

namespace gavlin::test {
namespace {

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

    // An address that is no web address is refused as config set refuses it; nothing is written.
    const std::string iniBefore = dir.read("gavlin.ini"), recordBefore = dir.read("config.dat");
    MessageRecorder boxes;
    Child<QLineEdit>(&window, "txtPublicAddress")->setText("club.example.org/auction");
    Child<QCheckBox>(&window, "chkOutbid")->setChecked(true);
    Click(&window, "cmdSave");
    EXPECT_NE(boxes.lastText().find("http://"), std::string::npos) << boxes.lastText();
    EXPECT_EQ(dir.read("gavlin.ini"), iniBefore);
    EXPECT_EQ(dir.read("config.dat"), recordBefore);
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
    EXPECT_EQ(boxes.lastText(), "The SMTP password is to come from a command: please type the command.");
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
