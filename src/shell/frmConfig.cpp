#include "shell/frmConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "cli/SiteLog.h"
#include "html/Theme.h"
#include "platform/BoxText.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/Centre.h"
#include "shell/ConfigExtras.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

QLineEdit* NewBox(const char* name) {
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    // Wide enough for a whole typical value: an e-mail address, a host name, a template path.
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 32);
    return box;
}

// The label's "&" marks its access key; what the operator reads is the caption without it.
QLineEdit* AddBox(QGridLayout* grid, const char* label, const char* name) {
    QLineEdit* box = NewBox(name);
    auto* caption = new QLabel(QString::fromLatin1(label));
    caption->setBuddy(box);
    const int row = grid->rowCount();
    grid->addWidget(caption, row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

QRadioButton* AddOption(QVBoxLayout* column, const char* caption, const char* name) {
    auto* opt = new QRadioButton(QString::fromLatin1(caption));
    opt->setObjectName(QString::fromLatin1(name));
    column->addWidget(opt);
    return opt;
}

}  // namespace

frmConfig::frmConfig(std::filesystem::path appDir, QWidget* parent) : QWidget(parent), dir_(std::move(appDir)) {
    setObjectName("frmConfig");
    // No caption of its own: the window is named as the menu command that opens it.
    setWindowTitle("Configuration");

    auto* page = new QWidget;
    auto* email = new QGroupBox("EMAIL Configuration");
    email->setObjectName("fraEmail");
    auto* emailGrid = new QGridLayout(email);
    txtEmailAddress = AddBox(emailGrid, "EMAIL &Address:", "txtEmailAddress");
    txtEmailUserName = AddBox(emailGrid, "EMAIL &UserName:", "txtEmailUserName");
    txtEmailPop3HostName = AddBox(emailGrid, "EMAIL POP3 &HostName:", "txtEmailPop3HostName");
    txtEmailPop3UserName = AddBox(emailGrid, "EMAIL POP3 Use&rName:", "txtEmailPop3UserName");
    txtEmailSMTPHostName = AddBox(emailGrid, "EMAIL S&MTP HostName:", "txtEmailSMTPHostName");
    txtEmailSMTPUserName = AddBox(emailGrid, "EMAIL SMTP User&Name:", "txtEmailSMTPUserName");
    // The passwords stand on the Passwords page, beside where each one comes from.
    txtEmailPop3Password = NewBox("txtEmailPop3Password");
    txtEmailSMTPPassword = NewBox("txtEmailSMTPPassword");

    auto* ftp = new QGroupBox("FTP Configuration");
    ftp->setObjectName("fraFTP");
    auto* ftpGrid = new QGridLayout(ftp);
    txtFTPLogonName = AddBox(ftpGrid, "FTP &Logon Name:", "txtFTPLogonName");
    txtFTPLogonPassword = NewBox("txtFTPLogonPassword");
    txtFTPHostName = AddBox(ftpGrid, "FTP H&ost Name:", "txtFTPHostName");
    txtFTPUploadDirectory = AddBox(ftpGrid, "FTP Upload &Directory:", "txtFTPUploadDirectory");
    // The boxes of both frames start at the same place.
    int captionWidth = 0;
    for (QGridLayout* grid : {emailGrid, ftpGrid})
        for (int row = 0; row < grid->rowCount(); ++row)
            if (QLayoutItem* caption = grid->itemAtPosition(row, 0))
                captionWidth = std::max(captionWidth, caption->sizeHint().width());
    for (QGridLayout* grid : {emailGrid, ftpGrid}) grid->setColumnMinimumWidth(0, captionWidth);

    // Each frame is its own group of option buttons, so the two pairs are independent.
    auto* validation = new QGroupBox("Validation");
    validation->setObjectName("fraValidation");
    auto* validationColumn = new QVBoxLayout(validation);
    optManualValidate = AddOption(validationColumn, "Manual &Validation", "optManualValidate");
    optAutoValidate = AddOption(validationColumn, "Auto Validation", "optAutoValidate");

    auto* mode = new QGroupBox("Mode Type");
    mode->setObjectName("fraMode");
    auto* modeColumn = new QVBoxLayout(mode);
    optCommercial = AddOption(modeColumn, "Commercial Mode", "optCommercial");
    optNonCommercial = AddOption(modeColumn, "Non-Commercial Mode", "optNonCommercial");

    auto* templates = new QGroupBox("HTML Template Headers and Footers");
    templates->setObjectName("fraTemplates");
    auto* templateGrid = new QGridLayout(templates);
    txtMainMenuHeader = AddBox(templateGrid, "Ma&in Menu Header:", "txtMainMenuHeader");
    txtMainMenuFooter = AddBox(templateGrid, "Main Menu &Footer:", "txtMainMenuFooter");
    txtRegistrationHeader = AddBox(templateGrid, "Re&gistration Header:", "txtRegistrationHeader");
    txtRegistrationFooter = AddBox(templateGrid, "Registration Footer:", "txtRegistrationFooter");
    txtItemsHeader = AddBox(templateGrid, "Items Header:", "txtItemsHeader");
    txtItemsFooter = AddBox(templateGrid, "Items Footer:", "txtItemsFooter");
    cmdModernLook = new QPushButton("Use the modern loo&k");
    cmdModernLook->setObjectName("cmdModernLook");
    cmdModernLook->setToolTip(
        "Writes a template set that makes the pages readable on phones and lets visitors without a mail "
        "program send the forms; fills in the template names of the pages and of every category.");
    templateGrid->addWidget(cmdModernLook, templateGrid->rowCount(), 1, Qt::AlignLeft);

    auto* left = new QVBoxLayout;
    left->addWidget(email);
    left->addWidget(ftp);
    left->addStretch();
    auto* options = new QHBoxLayout;
    options->addWidget(validation);
    options->addWidget(mode);
    auto* right = new QVBoxLayout;
    right->addLayout(options);
    right->addWidget(templates);
    right->addStretch();
    auto* pageLayout = new QBoxLayout(QBoxLayout::LeftToRight, page);
    pageLayout->addLayout(left, 1);
    pageLayout->addLayout(right, 1);

    tabConfig = new QTabWidget;
    tabConfig->setObjectName("tabConfig");
    // Each page scrolls on its own, under the tabs and above the buttons.
    tabConfig->addTab(FieldsArea(page), "&Configuration");
    bindings_ = configBoxes();
    extras_ = new ConfigExtras(this, dir_, bindings_);
    tabConfig->addTab(FieldsArea(extras_->passwordsPage()), "&Passwords");
    tabConfig->addTab(FieldsArea(extras_->receiptsPage()), "R&eceipts");

    cmdSave = new QPushButton("&Save");
    cmdSave->setObjectName("cmdSave");
    cmdExit = new QPushButton("E&xit");
    cmdExit->setObjectName("cmdExit");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(extras_->cmdTest);
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdExit);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tabConfig);
    outer->addWidget(extras_->lblFullValues);
    outer->addLayout(buttons);

    // Tab order follows the layout: the tabs, the page shown (the e-mail and FTP boxes, the options, the
    // templates; the other pages' controls are skipped while hidden), then the buttons from left to right.
    QList<QWidget*> order{tabConfig,
                          txtEmailAddress,
                          txtEmailUserName,
                          txtEmailPop3HostName,
                          txtEmailPop3UserName,
                          txtEmailSMTPHostName,
                          txtEmailSMTPUserName,
                          txtFTPLogonName,
                          txtFTPHostName,
                          txtFTPUploadDirectory,
                          optManualValidate,
                          optAutoValidate,
                          optCommercial,
                          optNonCommercial,
                          txtMainMenuHeader,
                          txtMainMenuFooter,
                          txtRegistrationHeader,
                          txtRegistrationFooter,
                          txtItemsHeader,
                          txtItemsFooter,
                          cmdModernLook};
    order << extras_->tabOrder() << extras_->cmdTest << cmdSave << cmdExit;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    connect(cmdSave, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { save(); }); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdModernLook, &QPushButton::clicked, this,
            [this] { WithSiteLock(this, dir_, [this] { useModernLook(); }); });

    // What the boxes show when there is no configuration to read.
    FillBox(txtMainMenuHeader, "Mheader.htm");
    FillBox(txtMainMenuFooter, "Mfooter.htm");
    FillBox(txtRegistrationHeader, "Rheader.htm");
    FillBox(txtRegistrationFooter, "Rfooter.htm");
    FillBox(txtItemsHeader, "Iheader.htm");
    FillBox(txtItemsFooter, "Ifooter.htm");

    // Side by side where the screen is wide enough, else one column that scrolls down only.
    if (const QScreen* screen = this->screen(); screen && sizeHint().width() > screen->availableGeometry().width())
        pageLayout->setDirection(QBoxLayout::TopToBottom);
    CentreOnScreen(this);
    load();
}

namespace {

const char* const kConfigChanged =
    "The configuration was changed by another run of Gavlin after this window read it, so nothing was "
    "saved.\n\nThe window now shows the configuration as it is stored. Make your changes again if they are "
    "still needed.";

std::string FieldName(std::string ConfigRecord::*field) {
    for (const auto& f : ConfigRecord::Fields)
        if (f.member == field) return f.name;
    return {};
}

}  // namespace

std::vector<ConfigBox> frmConfig::configBoxes() {
    return {
        {txtEmailAddress, "EMAIL Address", &ConfigRecord::EmailAddress},
        {txtEmailUserName, "EMAIL UserName", &ConfigRecord::EmailUserName},
        {txtEmailPop3HostName, "EMAIL POP3 HostName", &ConfigRecord::EmailPop3HostName},
        {txtEmailPop3UserName, "EMAIL POP3 UserName", &ConfigRecord::EmailPop3UserName},
        {txtEmailPop3Password, "EMAIL POP3 Password", &ConfigRecord::EmailPop3Password},
        {txtEmailSMTPHostName, "EMAIL SMTP HostName", &ConfigRecord::EmailSMTPHostName},
        {txtEmailSMTPUserName, "EMAIL SMTP UserName", &ConfigRecord::EmailSMTPUserName},
        {txtEmailSMTPPassword, "EMAIL SMTP Password", &ConfigRecord::EmailSMTPPassword},
        {txtFTPLogonName, "FTP Logon Name", &ConfigRecord::FTPLogonName},
        {txtFTPLogonPassword, "FTP Logon Password", &ConfigRecord::FTPLogonPassword},
        {txtFTPHostName, "FTP Host Name", &ConfigRecord::FTPHostName},
        {txtFTPUploadDirectory, "FTP Upload Directory", &ConfigRecord::FTPUploadDirectory},
        {txtMainMenuHeader, "Main Menu Header", &ConfigRecord::MainMenuHeader},
        {txtMainMenuFooter, "Main Menu Footer", &ConfigRecord::MainMenuFooter},
        {txtRegistrationHeader, "Registration Header", &ConfigRecord::RegistrationHeader},
        {txtRegistrationFooter, "Registration Footer", &ConfigRecord::RegistrationFooter},
        {txtItemsHeader, "Items Header", &ConfigRecord::ItemsHeader},
        {txtItemsFooter, "Items Footer", &ConfigRecord::ItemsFooter},
    };
}

std::vector<SettingControl> frmConfig::settingControls() {
    // The passwords page first: a command before the source that needs it,
    // a source before the password that moves with it.
    std::vector<std::pair<std::string ConfigRecord::*, int>> sources;
    std::vector<SettingControl> out = extras_->controls(sources);
    const auto pair = [&](const char* name, QRadioButton* yes, QRadioButton* no) {
        out.push_back({name,
                       [yes, no]() -> std::optional<std::string> {
                           // A pair with no button selected leaves its field unchanged.
                           if (yes->isChecked()) return std::string("Y");
                           if (no->isChecked()) return std::string("N");
                           return std::nullopt;
                       },
                       {}});
    };
    pair("CommercialMode", optCommercial, optNonCommercial);
    pair("AutoValidate", optAutoValidate, optManualValidate);
    for (const ConfigBox& b : bindings_) {
        QLineEdit* box = b.box;
        SettingControl control{FieldName(b.field),
                               [box]() -> std::optional<std::string> {
                                   // A password that comes from a command is not typed here.
                                   if (!box->isEnabled()) return std::nullopt;
                                   return ToLatin1(box->text());
                               },
                               {}};
        for (const auto& [field, source] : sources)
            if (field == b.field) control.alsoWith = source;
        out.push_back(std::move(control));
    }
    return out;
}

void frmConfig::load() {
    settings_.reset();
    controls_ = settingControls();
    try {
        SettingsModel settings = SettingsModel::Load(dir_);
        ConfigRecord shown = settings.record();
        extras_->load(settings, shown);
        if (!settings.recordMissing()) {
            ConfigCopy() = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(dir_), 1);
            optNonCommercial->setChecked(shown.CommercialMode == "N");
            optCommercial->setChecked(shown.CommercialMode == "Y");
            optAutoValidate->setChecked(shown.AutoValidate == "Y");
            optManualValidate->setChecked(shown.AutoValidate == "N");
            for (const auto& b : bindings_) {
                // A masked box would show a blank-padded field as a row of dots, as
                // if a password were set; Save pads the field again, byte for byte.
                const bool masked = b.box->echoMode() == QLineEdit::Password;
                FillBox(b.box, FromLatin1(masked ? TrimRight(shown.*(b.field)) : shown.*(b.field)));
            }
        }
        // Without config.dat the boxes hold their first texts, and a Save stores them all.
        for (SettingControl& c : controls_)
            if (!settings.recordMissing() || !FindSetting(c.name) || FindSetting(c.name)->place != SettingPlace::Record)
                c.shown = c.value();
        settings_ = std::move(settings);
    } catch (const FileError& e) {
        ShowFileError(this, e);
    }
}

void frmConfig::save() {
    if (!settings_) {
        // The settings could not be read when the window opened: read them now, and set every box.
        try {
            settings_ = SettingsModel::Load(dir_);
        } catch (const FileError& e) {
            ShowFileError(this, e);
            return;
        }
    }
    // Only what the operator changed here is set; the rest stays as stored,
    // also when another run changed it meanwhile.
    SettingsModel settings = *settings_;
    std::vector<Failure> refused;
    enum class Step { Untouched, Set, Refused };
    std::vector<Step> steps(controls_.size(), Step::Untouched);
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        SettingControl& c = controls_[i];
        const std::optional<std::string> now = c.value();
        const Step source = c.alsoWith >= 0 ? steps[static_cast<std::size_t>(c.alsoWith)] : Step::Untouched;
        // A password whose new place was refused stays where it was: never into config.dat instead.
        if (source == Step::Refused) continue;
        if (!now || (now == c.shown && source != Step::Set)) continue;
        const SetResult r = settings.set(c.name, *now);
        steps[i] = r.refusal ? Step::Refused : Step::Set;
        if (r.refusal) refused.push_back(*r.refusal);
    }
    const SaveOutcome saved = settings.save(Meanwhile::RefuseAny);
    if (saved.result == SaveOutcome::Result::Changed) {
        ShowMessage(this, kConfigChanged, "Configuration Changed", MsgIcon::Exclamation);
        load();
        return;
    }
    // The same lines as config set leaves, and the same summary.
    if (!saved.written.empty() || saved.failure || !refused.empty()) {
        SiteLog log(dir_, "config", true);
        for (const std::string& line : SaveLines(saved)) log.write(SiteLog::Kind::Status, line);
        for (const Failure& f : refused) log.write(SiteLog::Kind::Problem, f.text());
        if (saved.failure) log.write(SiteLog::Kind::Problem, saved.failure->text());
        log.write(SiteLog::Kind::Summary,
                  saved.failure || saved.written.empty() ? "config set: nothing saved" : SaveSummary(saved));
    }
    if (saved.failure) {
        ShowMessage(this, saved.failure->text(), kAppTitle, MsgIcon::Critical);
        return;
    }
    // What is stored now is what these controls show; a refused one keeps
    // its old value, so that the next Save tries it again.
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (steps[i] == Step::Set) controls_[i].shown = controls_[i].value();
    settings_ = std::move(settings);
    ConfigCopy() = settings_->record();
    extras_->setProblem({});
    if (!refused.empty()) {
        std::string text;
        for (const Failure& f : refused) text += (text.empty() ? "" : "\n\n") + f.text();
        if (!saved.written.empty()) text += "\n\nThe other changes are saved.";
        ShowMessage(this, text, kAppTitle, MsgIcon::Exclamation);
    }
}

// The files and the categories change at once; the six names go into the
// boxes, so that Save stores them with whatever else the operator changed.
void frmConfig::useModernLook() {
    try {
        bool replace = false;
        if (const auto conflicts = ThemeConflicts(dir_); !conflicts.empty()) {
            std::string list;
            for (const auto& name : conflicts) list += "    " + (dir_ / name).string() + "\n";
            const std::string text = "The modern look would replace these template files of your own:\n\n" + list +
                                     "\nReplace them? (Cancel changes nothing.)";
            if (ShowMessage(this, text, kAppTitle, MsgIcon::Question, MsgButtons::OkCancel) != MsgResult::Ok) return;
            replace = true;
        }
        WriteThemeFiles(dir_, replace);
        const int categories = UseThemeForCategories(dir_);
        QLineEdit* boxes[] = {txtMainMenuHeader,     txtMainMenuFooter, txtRegistrationHeader,
                              txtRegistrationFooter, txtItemsHeader,    txtItemsFooter};
        for (std::size_t i = 0; i < std::size(boxes); ++i) FillBox(boxes[i], FromLatin1(ThemeConfigNames()[i]));
        ShowMessage(this,
                    "The template files of the modern look are written, and " + std::to_string(categories) +
                        (categories == 1 ? " category uses" : " categories use") +
                        " them.\n\nPress Save to use them for the main menu, registration and new item pages as "
                        "well, then make the pages again (HTML menu, Make All Necessary HTML Files).",
                    kAppTitle, MsgIcon::Information);
    } catch (const FileError& e) {
        ShowFileError(this, e);
    }
}

}  // namespace gavlin
