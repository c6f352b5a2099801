#include "shell/ConfigExtras.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <memory>

#include "cli/SettingsCheck.h"
#include "platform/BoxText.h"
#include "platform/DesktopKeyring.h"
#include "platform/FileError.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/BackgroundRun.h"
#include "store/FullValues.h"
#include "store/NoticeSettings.h"
#include "store/SettingKeys.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

int WidthOf(std::string ConfigRecord::*field) {
    for (const auto& f : ConfigRecord::Fields)
        if (f.member == field) return f.width;
    return 0;
}

const char* const kSources[] = {"Stored in config.dat", "Desktop keyring", "Output of a command"};
const char* const kSourceValues[] = {"record", "keyring", "command"};

}  // namespace

void UseDesktopKeyring() {
    if (!DesktopKeyringBuilt()) return;
    SetKeyring({ReadDesktopKeyring, WriteDesktopKeyring});
    SetKeyringCheck(DesktopKeyringUnavailable);
}

namespace {

QLineEdit* BoxOf(const std::vector<ConfigBox>& boxes, std::string ConfigRecord::*field) {
    for (const ConfigBox& b : boxes)
        if (b.field == field) return b.box;
    return nullptr;
}

}  // namespace

ConfigExtras::ConfigExtras(QWidget* window, std::filesystem::path dir, std::vector<ConfigBox> boxes)
    : QObject(window), window_(window), dir_(std::move(dir)), boxes_(std::move(boxes)) {
    lblFullValues = new QLabel;
    lblFullValues->setObjectName("lblFullValues");
    lblFullValues->setWordWrap(true);
    lblFullValues->setVisible(false);

    cmdShowPasswords = new QPushButton("S&how Passwords");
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
    addAccount(Account::Pop3, BoxOf(boxes_, AccountPasswordField(Account::Pop3)), "Pop3",
               {"EMAIL POP3 Passwor&d:", "Password &from:", "Co&mmand:", "&Log on with OAuth2"});
    addAccount(Account::Smtp, BoxOf(boxes_, AccountPasswordField(Account::Smtp)), "SMTP",
               {"EMAIL SMTP P&assword:", "Password f&rom:", "Comma&nd:", "Lo&g on with OAuth2"});
    addAccount(Account::Ftp, BoxOf(boxes_, AccountPasswordField(Account::Ftp)), "FTP",
               {"FTP Logon Pass&word:", "Password fr&om:", "Command:", nullptr});
    // The boxes of the three frames start at the same place.
    int captionWidth = 0;
    std::vector<QWidget*> captions;
    for (const AccountRow& row : rows_)
        for (QWidget* field :
             {static_cast<QWidget*>(row.password), static_cast<QWidget*>(row.from), static_cast<QWidget*>(row.command)})
            if (auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout()))
                if (QWidget* caption = form->labelForField(field)) {
                    captions.push_back(caption);
                    captionWidth = std::max(captionWidth, caption->sizeHint().width());
                }
    for (QWidget* caption : captions) caption->setMinimumWidth(captionWidth);
    column->addWidget(cmdShowPasswords, 0, Qt::AlignLeft);
    column->addStretch();

    for (const AccountRow& row : rows_) row.password->setEchoMode(QLineEdit::Password);
    connect(cmdShowPasswords, &QPushButton::toggled, this, [this](bool show) {
        for (const AccountRow& row : rows_) row.password->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    });
    for (const ConfigBox& b : boxes_) connect(b.box, &QLineEdit::textChanged, this, &ConfigExtras::updateNote);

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
    auto* textsNote = new QLabel(QString("The texts are templates: to reword or translate one, put your copy in ") +
                                 QString::fromStdString((dir_ / "receipts").string()) +
                                 " (see Help, Receipts, for the file names and fields).");
    textsNote->setObjectName("lblReceiptTexts");
    textsNote->setWordWrap(true);
    receipts->addWidget(textsNote);
    receipts->addStretch();
}

void ConfigExtras::addAccount(Account account, QLineEdit* password, const char* prefix, const Captions& captions) {
    auto* group = new QGroupBox(QString::fromLatin1(AccountTitle(account)) + " Password");
    group->setObjectName(QString("fra%1Password").arg(prefix));
    auto* form = new QFormLayout(group);
    AccountRow row{account, password, new QComboBox, new QLineEdit, nullptr};
    row.from->setObjectName(QString("cmb%1PasswordFrom").arg(prefix));
    for (const char* s : kSources) row.from->addItem(QString::fromLatin1(s));
    row.command->setObjectName(QString("txt%1PasswordCommand").arg(prefix));
    row.command->setMinimumWidth(row.command->fontMetrics().averageCharWidth() * 32);
    form->addRow(QString::fromLatin1(captions.password), password);
    form->addRow(QString::fromLatin1(captions.from), row.from);
    form->addRow(QString::fromLatin1(captions.command), row.command);
    if (captions.oauth2) {
        row.oauth2 = new QCheckBox(QString::fromLatin1(captions.oauth2) + " (the command prints an access token)");
        row.oauth2->setObjectName(QString("chk%1OAuth2").arg(prefix));
        form->addRow(row.oauth2);
    }
    page_->layout()->addWidget(group);
    rows_.push_back(row);
    connect(row.from, &QComboBox::currentIndexChanged, this, [this, i = rows_.size() - 1] { enableRow(rows_[i]); });
    enableRow(row);
}

QList<QWidget*> ConfigExtras::tabOrder() const {
    QList<QWidget*> order;
    for (const AccountRow& row : rows_) {
        order << row.password << row.from << row.command;
        if (row.oauth2) order << row.oauth2;
    }
    order << cmdShowPasswords << chkReceipts << chkOutbid << chkConfirmAddress << txtPublicAddress;
    return order;
}

void ConfigExtras::enableRow(const AccountRow& row) {
    const auto from = static_cast<PasswordFrom>(row.from->currentIndex());
    row.command->setEnabled(from == PasswordFrom::Command);
    // A command's password is never typed; the keyring's is typed here and kept there.
    row.password->setEnabled(from != PasswordFrom::Command);
    updateNote();
}

void ConfigExtras::load(const SettingsModel& settings, ConfigRecord& shown) {
    problem_.clear();
    chkReceipts->setChecked(settings.on("notices.receipts"));
    chkOutbid->setChecked(settings.on("notices.outbid"));
    chkConfirmAddress->setChecked(settings.on("members.confirm-address"));
    txtPublicAddress->setText(FromLatin1(Trim(settings.value("site.public-address"))));
    for (const AccountRow& row : rows_) {
        const std::string section = AccountSection(row.account);
        const std::string from = LowerAscii(settings.value(section + ".password-from"));
        const auto known = std::find(std::begin(kSourceValues), std::end(kSourceValues), from);
        // A value the file should not hold selects none; config check names it.
        row.from->setCurrentIndex(
            known == std::end(kSourceValues) ? -1 : static_cast<int>(known - std::begin(kSourceValues)));
        FillBox(row.command, FromLatin1(settings.value(section + ".password-command")));
        if (row.oauth2) row.oauth2->setChecked(LowerAscii(settings.value(section + ".logon")) == "oauth2");
        if (from == "keyring") {
            try {
                shown.*AccountPasswordField(row.account) = AccountSecret(dir_, row.account, "").value;
            } catch (const CredentialError& e) {
                problem_ += (problem_.isEmpty() ? "" : "\n") + FromLatin1(e.what());
            }
        }
    }
    updateNote();
}

std::vector<SettingControl> ConfigExtras::controls(
    std::vector<std::pair<std::string ConfigRecord::*, int>>& sources) const {
    std::vector<SettingControl> out;
    for (const AccountRow& row : rows_) {
        const std::string section = AccountSection(row.account);
        QLineEdit* command = row.command;
        out.push_back({section + ".password-command", [command] { return Trim(ToLatin1(command->text())); }, {}});
        if (QCheckBox* oauth2 = row.oauth2)
            out.push_back({section + ".logon",
                           [oauth2] { return std::string(oauth2->isChecked() ? "oauth2" : "password"); },
                           {}});
        QComboBox* from = row.from;
        out.push_back({section + ".password-from",
                       [from]() -> std::optional<std::string> {
                           if (from->currentIndex() < 0) return std::nullopt;
                           return std::string(kSourceValues[from->currentIndex()]);
                       },
                       {}});
        sources.emplace_back(AccountPasswordField(row.account), static_cast<int>(out.size()) - 1);
    }
    const auto check = [&](const char* name, QCheckBox* box) {
        out.push_back({name, [box] { return std::string(box->isChecked() ? "on" : "off"); }, {}});
    };
    check("notices.receipts", chkReceipts);
    check("notices.outbid", chkOutbid);
    check("members.confirm-address", chkConfirmAddress);
    QLineEdit* address = txtPublicAddress;
    out.push_back({"site.public-address", [address] { return ToLatin1(address->text()); }, {}});
    return out;
}

void ConfigExtras::setProblem(const QString& problem) {
    problem_ = problem;
    updateNote();
}

void ConfigExtras::updateNote() {
    QStringList longer;
    for (const ConfigBox& b : boxes_) {
        QLineEdit* box = b.box;
        if (!box->isEnabled()) continue;
        const std::string text = ToLatin1(box->text());
        const int width = WidthOf(b.field);
        const std::size_t length =
            TrimRight(text).size() > static_cast<std::size_t>(width) ? Trim(text).size() : TrimRight(text).size();
        if (length > static_cast<std::size_t>(width))
            longer << QString("%1 (%2 characters; config.dat holds %3)").arg(b.caption).arg(length).arg(width);
    }
    QString note;
    if (!longer.isEmpty())
        note = "Longer than config.dat holds, kept in full in " + QString::fromLatin1(kSettingsFileName) + ": " +
               longer.join(", ") + ".";
    if (!problem_.isEmpty()) note = problem_ + (note.isEmpty() ? QString() : "\n" + note);
    lblFullValues->setText(note);
    lblFullValues->setVisible(!note.isEmpty());
}

void ConfigExtras::test() {
    auto results = std::make_shared<std::vector<ServerCheck>>();
    cmdTest->setEnabled(false);
    BackgroundRun* run = BackgroundRun::Start(
        window_, {},
        [dir = dir_, results](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>& cancel) {
            *results = CheckSettings(dir, &cancel);
        },
        [this, results](std::exception_ptr failure) {
            cmdTest->setEnabled(true);
            std::string text = "The saved settings were tried (save first to try changes):\n";
            bool failed = false;
            try {
                if (failure) std::rethrow_exception(failure);
                for (const ServerCheck& c : *results) {
                    text += "\n" + c.line;
                    failed = failed || c.outcome == ServerCheck::Outcome::Fails;
                }
            } catch (const std::exception& e) {
                text += "\n" + std::string(e.what());
                failed = true;
            }
            ShowMessage(window_, text, "Test", failed ? MsgIcon::Exclamation : MsgIcon::Information);
        });
    // A check changes nothing: Exit or the close box end the window at once,
    // and the answer of a silent server no longer matters.
    run->setCloseAbandons(true);
}

}  // namespace gavlin
