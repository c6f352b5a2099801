/*
 * Adds to the configuration window a Passwords page, a Receipts page and a note about over-long
 * boxes, all backed by gavlin.ini beside config.dat. The constructor builds the pages and connects
 * every listed box to updateNote. load fills the pages and the record from the settings and keeps
 * any read problem for the note. save checks the answers, writes keyring passwords and each
 * account's source, keeps the full values and the notice settings, and then saves the file. test
 * runs CheckSettings on the saved settings off the window's thread and reports each server's line
 * in a message.
 */
#include "shell/ConfigExtras.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "cli/SettingsCheck.h"
#include "platform/BoxText.h"
#include "platform/DesktopKeyring.h"
#include "platform/FileError.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/BackgroundRun.h"
#include "shell/frmConfig.h"
#include "store/FullValues.h"
#include "store/NoticeSettings.h"
#include "store/SettingKeys.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// The boxes of the page and their captions, for the note.
struct Captioned {
    // A pointer to a member of the window, so one table serves any frmConfig.
    QLineEdit* frmConfig::*box;
    const char* caption;
    // The record field the box fills; its width in config.dat comes from ConfigRecord::Fields.
    std::string ConfigRecord::*field;
};

// Every box watched for length; updateNote reads them in this order, so the note lists them in the
// same order.
const Captioned kBoxes[] = {
    {&frmConfig::txtEmailAddress, "EMAIL Address", &ConfigRecord::EmailAddress},
    {&frmConfig::txtEmailUserName, "EMAIL UserName", &ConfigRecord::EmailUserName},
    {&frmConfig::txtEmailPop3HostName, "EMAIL POP3 HostName", &ConfigRecord::EmailPop3HostName},
    {&frmConfig::txtEmailPop3UserName, "EMAIL POP3 UserName", &ConfigRecord::EmailPop3UserName},
    {&frmConfig::txtEmailPop3Password, "EMAIL POP3 Password", &ConfigRecord::EmailPop3Password},
    {&frmConfig::txtEmailSMTPHostName, "EMAIL SMTP HostName", &ConfigRecord::EmailSMTPHostName},
    {&frmConfig::txtEmailSMTPUserName, "EMAIL SMTP UserName", &ConfigRecord::EmailSMTPUserName},
    {&frmConfig::txtEmailSMTPPassword, "EMAIL SMTP Password", &ConfigRecord::EmailSMTPPassword},
    {&frmConfig::txtFTPLogonName, "FTP Logon Name", &ConfigRecord::FTPLogonName},
    {&frmConfig::txtFTPLogonPassword, "FTP Logon Password", &ConfigRecord::FTPLogonPassword},
    {&frmConfig::txtFTPHostName, "FTP Host Name", &ConfigRecord::FTPHostName},
    {&frmConfig::txtFTPUploadDirectory, "FTP Upload Directory", &ConfigRecord::FTPUploadDirectory},
    {&frmConfig::txtMainMenuHeader, "Main Menu Header", &ConfigRecord::MainMenuHeader},
    {&frmConfig::txtMainMenuFooter, "Main Menu Footer", &ConfigRecord::MainMenuFooter},
    {&frmConfig::txtRegistrationHeader, "Registration Header", &ConfigRecord::RegistrationHeader},
    {&frmConfig::txtRegistrationFooter, "Registration Footer", &ConfigRecord::RegistrationFooter},
    {&frmConfig::txtItemsHeader, "Items Header", &ConfigRecord::ItemsHeader},
    {&frmConfig::txtItemsFooter, "Items Footer", &ConfigRecord::ItemsFooter},
};

// Looks the field up in config.dat's layout; a field that is not listed gives 0, so any non-blank
// text in its box is reported as longer.
int WidthOf(std::string ConfigRecord::*field) {
    for (const auto& f : ConfigRecord::Fields)
        if (f.member == field) return f.width;
    return 0;
}

// The combo's index is cast straight to PasswordFrom in enableRow and save, and back in load, so
// this list must follow that enum's values in order.
const char* const kSources[] = {"Stored in config.dat", "Desktop keyring", "Output of a command"};

}  // namespace

// Acts only when keyring support is built in; otherwise the current keyring is left as it is.
void UseDesktopKeyring() {
    if (DesktopKeyringBuilt()) SetKeyring({ReadDesktopKeyring, WriteDesktopKeyring, {}});
}

ConfigExtras::ConfigExtras(frmConfig* window, std::filesystem::path dir)
    : QObject(window), window_(window), dir_(std::move(dir)) {
    lblFullValues = new QLabel;
    lblFullValues->setObjectName("lblFullValues");
    lblFullValues->setWordWrap(true);
    lblFullValues->setVisible(false);

    cmdShowPasswords = new QPushButton("Sh&ow Passwords");
    cmdShowPasswords->setObjectName("cmdShowPasswords");
    cmdShowPasswords->setCheckable(true);

    cmdTest = new QPushButton("&Test");
    cmdTest->setObjectName("cmdTest");
    cmdTest->setToolTip("Log on to the POP3, SMTP and FTP servers with the saved settings; nothing is sent");
    connect(cmdTest, &QPushButton::clicked, this, &ConfigExtras::test);

    page_ = new QWidget;
    page_->setObjectName("pagePasswords");
    auto* column = new QVBoxLayout(page_);
    auto* intro = new QLabel(
        "A password can be stored in config.dat (in clear, as always), in the desktop's keyring, or be the first "
        "line that a command prints (for a scheduled round without a keyring, e.g. \"pass show mail/club\"). "
        "With the keyring or a command, config.dat keeps no password. For mail servers that require OAuth2 "
        "(Microsoft 365, Outlook.com; Gmail prefers it), choose OAuth2: the command then prints a fresh access "
        "token.");
    intro->setWordWrap(true);
    column->addWidget(intro);
    // Each call appends its group to page_'s layout, so the column must exist first; the password
    // boxes themselves belong to the window.
    addAccount(Account::Pop3, window->txtEmailPop3Password, "Pop3");
    addAccount(Account::Smtp, window->txtEmailSMTPPassword, "SMTP");
    addAccount(Account::Ftp, window->txtFTPLogonPassword, "FTP");
    column->addStretch();

    // Passwords start masked; the toggle below unmasks or masks all three together.
    for (const AccountRow& row : rows_) row.password->setEchoMode(QLineEdit::Password);
    connect(cmdShowPasswords, &QPushButton::toggled, this, [this](bool show) {
        for (const AccountRow& row : rows_) row.password->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Any edit in a watched box refreshes the note at once.
    for (const Captioned& b : kBoxes)
        connect(window->*(b.box), &QLineEdit::textChanged, this, &ConfigExtras::updateNote);

    receiptsPage_ = new QWidget;
    receiptsPage_->setObjectName("pageReceipts");
    auto* receipts = new QVBoxLayout(receiptsPage_);
    auto* about = new QLabel(
        "Visitors hear back after each retrieval: a receipt for every form they mail (registration, new item, "
        "bid), with the reason when it was not accepted, and a notice when someone outbids them. They are sent "
        "with the result notices by Send Outgoing Messages.");
    about->setWordWrap(true);
    receipts->addWidget(about);
    chkReceipts = new QCheckBox("Send &receipts");
    chkReceipts->setObjectName("chkReceipts");
    chkOutbid = new QCheckBox("Send o&utbid notices");
    chkOutbid->setObjectName("chkOutbid");
    // Beyond receipts: a registration sent from another address waits for a reply from its own.
    chkConfirmAddress = new QCheckBox("&Hold a registration sent from another address until its owner replies");
    chkConfirmAddress->setObjectName("chkConfirmAddress");
    receipts->addWidget(chkReceipts);
    receipts->addWidget(chkOutbid);
    receipts->addWidget(chkConfirmAddress);
    auto* address = new QFormLayout;
    txtPublicAddress = new QLineEdit;
    txtPublicAddress->setObjectName("txtPublicAddress");
    txtPublicAddress->setPlaceholderText("https://club.example.org/auction/");
    // Wide enough for about 40 average characters of the box's font.
    txtPublicAddress->setMinimumWidth(txtPublicAddress->fontMetrics().averageCharWidth() * 40);
    auto* addressLabel = new QLabel("Public &address of the site:");
    addressLabel->setBuddy(txtPublicAddress);
    address->addRow(addressLabel, txtPublicAddress);
    receipts->addLayout(address);
    auto* addressNote = new QLabel(
        "Where visitors see the pages (the folder of gavlin.htm). The mails link to each item's page from it; "
        "left blank, they name the page file instead.");
    addressNote->setWordWrap(true);
    receipts->addWidget(addressNote);
    // The folder is named in full, built from the site directory.
    auto* textsNote = new QLabel(QString("The texts are templates: to reword or translate one, put your copy in ") +
                                 QString::fromStdString((dir_ / "receipts").string()) +
                                 " (see Help, Receipts, for the file names and fields).");
    textsNote->setObjectName("lblReceiptTexts");
    textsNote->setWordWrap(true);
    receipts->addWidget(textsNote);
    receipts->addStretch();
}

void ConfigExtras::addAccount(Account account, QLineEdit* password, const char* prefix) {
    auto* group = new QGroupBox(QString::fromLatin1(AccountTitle(account)) + " Password");
    group->setObjectName(QString("fra%1Password").arg(prefix));
    auto* form = new QFormLayout(group);
    // The oauth2 box stays null for FTP and is created below only for the mail accounts.
    AccountRow row{account, password, new QComboBox, new QLineEdit, nullptr};
    row.from->setObjectName(QString("cmb%1PasswordFrom").arg(prefix));
    for (const char* s : kSources) row.from->addItem(QString::fromLatin1(s));
    row.command->setObjectName(QString("txt%1PasswordCommand").arg(prefix));
    row.command->setMinimumWidth(row.command->fontMetrics().averageCharWidth() * 40);
    form->addRow("Password from:", row.from);
    form->addRow("Command:", row.command);
    if (account != Account::Ftp) {
        row.oauth2 = new QCheckBox("Log on with OAuth2 (the command prints an access token)");
        row.oauth2->setObjectName(QString("chk%1OAuth2").arg(prefix));
        form->addRow(row.oauth2);
    }
    page_->layout()->addWidget(group);
    rows_.push_back(row);
    // The row is captured by index, not by reference, because a later push_back can move rows_ and
    // leave a reference dangling.
    connect(row.from, &QComboBox::currentIndexChanged, this, [this, i = rows_.size() - 1] { enableRow(rows_[i]); });
    // Sets the enabled state for the combo's first source before any load.
    enableRow(row);
}

void ConfigExtras::enableRow(const AccountRow& row) {
    // The index follows kSources: 0 is the record, 1 the keyring, 2 a command.
    const auto from = static_cast<PasswordFrom>(row.from->currentIndex());
    row.command->setEnabled(from == PasswordFrom::Command);
    // A command's password is never typed; the keyring's is typed here and kept there.
    row.password->setEnabled(from != PasswordFrom::Command);
    // updateNote skips disabled boxes, so a password box disabled here drops out of the note.
    updateNote();
}

// A FileError or CredentialError stops the filling part-way, and its message becomes the first
// line of the note; other exceptions go to the caller.
void ConfigExtras::load(ConfigRecord& shown) {
    problem_.clear();
    try {
        const Settings settings = Settings::Load(dir_);
        // Puts the full values kept in gavlin.ini over the record's shorter ones, before the boxes
        // show them.
        ApplyFullValues(settings, shown);
        const NoticeSettings notices = NoticeSettings::From(settings);
        chkReceipts->setChecked(notices.receipts);
        chkOutbid->setChecked(notices.outbid);
        chkConfirmAddress->setChecked(notices.confirmAddress);
        txtPublicAddress->setText(FromLatin1(notices.publicAddress));
        for (const AccountRow& row : rows_) {
            const AccountSettings a = ReadAccountSettings(settings, row.account);
            // Changing the index fires currentIndexChanged, so enableRow also runs for this row.
            row.from->setCurrentIndex(static_cast<int>(a.from));
            FillBox(row.command, FromLatin1(a.command));
            if (row.oauth2) row.oauth2->setChecked(a.oauth2);
            // Only keyring passwords are read into the record; a command's password is never
            // fetched here.
            if (a.from == PasswordFrom::Keyring) {
                shown.*AccountPasswordField(row.account) = AccountSecret(dir_, row.account, "").value;
            }
        }
    } catch (const FileError& e) {
        problem_ = QString::fromStdString(e.what());
    } catch (const CredentialError& e) {
        problem_ = FromLatin1(e.what());
    }
    updateNote();
}

// Throws CredentialError before the settings file is written when the public address breaks its
// rule, a command source has no command, or the keyring cannot take a password; keyring writes
// already made for earlier rows stay.
void ConfigExtras::save(ConfigRecord& c) {
    // Checked before anything is written, with the same rule as config set.
    const auto publicAddress = NormalSettingValue(*FindSettingKey(std::string(kSiteSection) + "." + kPublicAddressKey),
                                                  ToLatin1(txtPublicAddress->text()));
    if (!publicAddress)
        throw CredentialError(
            "The public address of the site must be blank or a web address that starts with http:// or https:// "
            "(for example https://club.example.org/auction/).");
    Settings settings = Settings::Load(dir_);
    for (const AccountRow& row : rows_) {
        AccountSettings a;
        a.from = static_cast<PasswordFrom>(row.from->currentIndex());
        // Blanks around the command are dropped, so a command of only spaces counts as empty.
        a.command = Trim(ToLatin1(row.command->text()));
        // FTP has no OAuth2 box, so its flag is always false.
        a.oauth2 = row.oauth2 && row.oauth2->isChecked();
        if (a.from == PasswordFrom::Command && a.command.empty())
            throw CredentialError(std::string("The ") + AccountTitle(row.account) +
                                  " password is to come from a command: please type the command.");
        // A reference into the record that config.dat is written from, so clearing it below keeps
        // the password out of that file.
        std::string& password = c.*AccountPasswordField(row.account);
        if (a.from == PasswordFrom::Keyring) {
            const Keyring* k = CurrentKeyring();
            // A keyring that has no write function counts as unreachable.
            if (!k || !k->write)
                throw CredentialError("The desktop keyring cannot be reached, so the " +
                                      std::string(AccountTitle(row.account)) +
                                      " password cannot be kept there. Choose another place for it.");
            try {
                // The entry is keyed by site directory and account, and the password is stored
                // trimmed.
                k->write(KeyringKey(dir_, row.account), Trim(password));
            } catch (const std::exception& e) {
                throw CredentialError(std::string("The ") + AccountTitle(row.account) +
                                      " password could not be kept in the desktop keyring: " + e.what());
            }
        }
        // For keyring and command sources the record's field is emptied, so config.dat keeps no
        // password.
        if (a.from != PasswordFrom::Record) password.clear();
        WriteAccountSettings(settings, row.account, a);
    }
    // The counterpart of ApplyFullValues in load.
    KeepFullValues(settings, c);
    // A key the file does not mention is written only when the box says
    // otherwise than its absence does, so a site's gavlin.ini is left as it is.
    const NoticeSettings before = NoticeSettings::From(settings);
    const auto keep = [&](const char* section, const char* key, bool changed, const std::string& value) {
        // If the file lacks a key and the box matches what NoticeSettings reads without it,
        // nothing is written; a box that differs writes "on" or "off"; a key already present is
        // always rewritten with the box's value.
        if (changed || settings.get(section, key)) settings.set(section, key, value);
    };
    keep(kNoticesSection, kReceiptsKey, chkReceipts->isChecked() != before.receipts,
         chkReceipts->isChecked() ? "on" : "off");
    keep(kNoticesSection, kOutbidKey, chkOutbid->isChecked() != before.outbid, chkOutbid->isChecked() ? "on" : "off");
    keep(kMembersSection, kConfirmAddressKey, chkConfirmAddress->isChecked() != before.confirmAddress,
         chkConfirmAddress->isChecked() ? "on" : "off");
    keep(kSiteSection, kPublicAddressKey, *publicAddress != before.publicAddress, *publicAddress);
    settings.save(dir_);
    // After a successful save the load problem no longer applies; the note itself is not refreshed
    // here.
    problem_.clear();
}

// Rebuilds the note from scratch on each call: any boxes over their config.dat width, with a load
// problem placed above them.
void ConfigExtras::updateNote() {
    QStringList longer;
    for (const Captioned& b : kBoxes) {
        QLineEdit* box = window_->*(b.box);
        // Disabled boxes, such as a password whose source is a command, are left out.
        if (!box->isEnabled()) continue;
        const std::string text = ToLatin1(box->text());
        const int width = WidthOf(b.field);
        // Blanks at either end never push a box over its width. With width 5, "  abcd  " trims
        // right to 6, which is over, so both ends are trimmed to 4 and it fits. "abcdef " gives 6
        // and is reported.
        const std::size_t length =
            TrimRight(text).size() > static_cast<std::size_t>(width) ? Trim(text).size() : TrimRight(text).size();
        if (length > static_cast<std::size_t>(width))
            longer << QString("%1 (%2 characters; config.dat holds %3)").arg(b.caption).arg(length).arg(width);
    }
    QString note;
    if (!longer.isEmpty())
        note = "Longer than config.dat holds, kept in full in " + QString::fromLatin1(kSettingsFileName) + ": " +
               longer.join(", ") + ".";
    // A load problem goes first, with the length note on the next line.
    if (!problem_.isEmpty()) note = problem_ + (note.isEmpty() ? QString() : "\n" + note);
    lblFullValues->setText(note);
    // The label is hidden when there is nothing to say.
    lblFullValues->setVisible(!note.isEmpty());
}

// Tests the settings as saved on disk, not what the boxes show now.
void ConfigExtras::test() {
    // Shared by the background work, which fills it, and the completion handler, which reads it
    // later.
    auto results = std::make_shared<std::vector<ServerCheck>>();
    // Stays disabled until the run completes, so a second test cannot start in the meantime.
    cmdTest->setEnabled(false);
    BackgroundRun::Start(
        window_, {},
        [dir = dir_, results](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>&) {
            *results = CheckSettings(dir);
        },
        [this, results](std::exception_ptr failure) {
            cmdTest->setEnabled(true);
            std::string text = "The saved settings were tried (save first to try changes):\n";
            bool failed = false;
            try {
                // Rethrows a failure of the background work so that its message is reported
                // through the same catch.
                if (failure) std::rethrow_exception(failure);
                for (const ServerCheck& c : *results) {
                    text += "\n" + c.line;
                    // One failing server is enough to turn the message's icon to an exclamation.
                    failed = failed || c.outcome == ServerCheck::Outcome::Fails;
                }
            } catch (const std::exception& e) {
                text += "\n" + std::string(e.what());
                failed = true;
            }
            ShowMessage(window_, text, "Test", failed ? MsgIcon::Exclamation : MsgIcon::Information);
        });
}

}  // namespace gavlin
