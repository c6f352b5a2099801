/*
 * Walks a new site through six pages: site, mail account, web space, public address, categories,
 * and save and test. Entering the mail page looks up the provider's servers for the site address
 * in the background. Leaving the categories page checks every answer with NewSiteProblems.
 * Entering the last page saves the site under the site lock with SetUpNewSite and then logs on to
 * the servers. The filled* members remember what a look-up put into a box, so later look-ups
 * replace only those values and never what the user typed.
 */
#include "shell/FirstStartWizard.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWizardPage>
#include <functional>
#include <memory>

#include "cli/EditLogs.h"
#include "cli/SettingsCheck.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/BackgroundRun.h"
#include "shell/Centre.h"
#include "shell/WindowLock.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// A page whose entering and leaving the assistant decides.
class Page : public QWizardPage {
public:
    // The intro text sits above a form that the helpers below fill row by row.
    Page(const char* name, const QString& title, const QString& intro) {
        setObjectName(name);
        setTitle(title);
        auto* column = new QVBoxLayout(this);
        auto* text = new QLabel(intro);
        text->setWordWrap(true);
        column->addWidget(text);
        form = new QFormLayout;
        column->addLayout(form);
    }
    void initializePage() override {
        // Runs each time Next enters the page, including after Back, so every hook must be safe to
        // repeat.
        if (onEnter) onEnter();
    }
    // A page without onLeave always lets the user go on; a false return keeps the user on the
    // page.
    bool validatePage() override { return !onLeave || onLeave(); }

    QFormLayout* form;
    std::function<void()> onEnter;
    std::function<bool()> onLeave;
};

// Each box is about 40 average characters wide and gets a labelled row in the page's form.
QLineEdit* Box(Page* page, const char* name, const QString& label, const QString& placeholder = {}) {
    auto* box = new QLineEdit;
    box->setObjectName(name);
    box->setPlaceholderText(placeholder);
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 40);
    page->form->addRow(label, box);
    return box;
}

// The security choices in the order of MailTls' meaning to the user.
constexpr MailTls kTlsChoices[] = {MailTls::Implicit, MailTls::StartTls, MailTls::None};
// In the same order as cmbWebProtocol's items, whose index picks the entry.
constexpr WebProtocol kWebChoices[] = {WebProtocol::Ftp, WebProtocol::FtpTls, WebProtocol::Ftps, WebProtocol::Sftp};

// The items follow kTlsChoices, because site() and fillMail use the index to pick from that list.
QComboBox* TlsBox(const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems({"SSL/TLS from the first byte", "STARTTLS", "None (clear text)"});
    return box;
}

QSpinBox* PortBox(const char* name) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    // The value 0 is shown as "usual port".
    box->setRange(0, 65535);
    box->setSpecialValueText("usual port");
    return box;
}

// A value missing from kTlsChoices gives index 0.
int TlsIndex(MailTls tls) {
    for (int i = 0; i < 3; ++i)
        if (kTlsChoices[i] == tls) return i;
    return 0;
}

}  // namespace

FirstStartWizard::FirstStartWizard(std::filesystem::path dir, QWidget* parent) : QWizard(parent), dir_(std::move(dir)) {
    setObjectName("frmFirstStart");
    setWindowTitle("Gavlin - Set Up Your Site");
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage);

    auto* site = new Page("pageSite", "Your site",
                          "This site is new. A few questions set it up; every answer can be changed later in "
                          "System, Configuration. Cancel leaves the site with the default configuration.");
    txtSiteName = Box(site, "txtSiteName", "Site &name:", "Garden Club Auction");
    txtSiteAddress = Box(site, "txtSiteAddress", "Site's mail &address:", "auctions@club.example.org");
    site->form->addRow(new QLabel("Visitors' forms are mailed to this address, and the notices come from it."));
    addPage(site);

    auto* mail = new Page("pageMail", "Mail account",
                          "Gavlin fetches the visitors' forms from this mailbox over POP3 and sends the notices "
                          "over SMTP. For known providers the servers are filled in; check them.");
    lblProvider = new QLabel;
    lblProvider->setObjectName("lblProvider");
    lblProvider->setWordWrap(true);
    lblProvider->setOpenExternalLinks(true);
    mail->form->addRow(lblProvider);
    txtPop3Host = Box(mail, "txtPop3Host", "&POP3 server:", "pop.example.org");
    spnPop3Port = PortBox("spnPop3Port");
    mail->form->addRow("POP3 port:", spnPop3Port);
    cmbPop3Tls = TlsBox("cmbPop3Tls");
    mail->form->addRow("POP3 security:", cmbPop3Tls);
    txtSmtpHost = Box(mail, "txtSmtpHost", "&SMTP server:", "smtp.example.org");
    spnSmtpPort = PortBox("spnSmtpPort");
    mail->form->addRow("SMTP port:", spnSmtpPort);
    cmbSmtpTls = TlsBox("cmbSmtpTls");
    // SMTP starts on STARTTLS; POP3 keeps the first item.
    cmbSmtpTls->setCurrentIndex(TlsIndex(MailTls::StartTls));
    mail->form->addRow("SMTP security:", cmbSmtpTls);
    txtMailUser = Box(mail, "txtMailUser", "&User name:");
    txtMailPassword = Box(mail, "txtMailPassword", "Pass&word:");
    txtMailPassword->setEchoMode(QLineEdit::Password);
    // Runs on every entry to the mail page, so a changed site address is looked up again.
    mail->onEnter = [this] { lookUpMail(); };
    addPage(mail);

    auto* web = new Page("pageWeb", "Web space",
                         "Gavlin uploads the pages to your web space. Leave the host empty if you have none yet.");
    cmbWebProtocol = new QComboBox;
    cmbWebProtocol->setObjectName("cmbWebProtocol");
    cmbWebProtocol->addItems({"FTP", "FTP with TLS (AUTH TLS)", "FTPS (TLS from the first byte)", "SFTP (SSH)"});
    web->form->addRow("&Reached by:", cmbWebProtocol);
    txtWebHost = Box(web, "txtWebHost", "&Host:", "ftp.example.org");
    txtWebDirectory = Box(web, "txtWebDirectory", "&Folder for the pages:", "/public_html/auction");
    txtWebUser = Box(web, "txtWebUser", "&User name:");
    txtWebPassword = Box(web, "txtWebPassword", "Pass&word:");
    txtWebPassword->setEchoMode(QLineEdit::Password);
    addPage(web);

    auto* address = new Page("pagePublic", "Public address",
                             "Where visitors see the pages on the web (the folder of gavlin.htm). The receipts and "
                             "notices link to each item's page from it; left blank, they name the page file.");
    txtPublicAddress = Box(address, "txtPublicAddress", "Public &address:", "https://club.example.org/auction/");
    addPage(address);

    auto* categories = new Page("pageCategories", "First categories",
                                "The categories visitors offer items in, one a line (more can be added later in "
                                "System, Category Maintenance).");
    txtCategories = new QPlainTextEdit;
    txtCategories->setObjectName("txtCategories");
    txtCategories->setTabChangesFocus(true);
    categories->form->addRow(txtCategories);
    // The answers are checked once, by the rule init uses, before anything is saved.
    categories->onLeave = [this] {
        // All the problems go into one message, one per line, and the user stays on the page until
        // none are left.
        const auto problems = NewSiteProblems(this->site());
        if (problems.empty()) return true;
        std::string text;
        for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
        ShowMessage(this, text, kAppTitle, MsgIcon::Exclamation);
        return false;
    };
    addPage(categories);

    auto* test = new Page("pageTest", "Save and test",
                          "The answers are saved. Gavlin now logs on to the mail and web servers with them, as "
                          "config check does (nothing is sent or uploaded). Go Back to correct an answer.");
    txtTestResults = new QPlainTextEdit;
    txtTestResults->setObjectName("txtTestResults");
    txtTestResults->setReadOnly(true);
    test->form->addRow(txtTestResults);
    cmdTestAgain = new QPushButton("&Test Again");
    cmdTestAgain->setObjectName("cmdTestAgain");
    test->form->addRow(cmdTestAgain);
    connect(cmdTestAgain, &QPushButton::clicked, this, &FirstStartWizard::test);
    // Entering the last page saves, so going Back and then Next saves the answers again.
    test->onEnter = [this] { save(); };
    addPage(test);

    CentreOnScreen(this);
}

// Reads the answers as they stand: the hosts, the site address and the mail user name are trimmed,
// while the site name, the passwords, the web fields and the public address are taken as typed.
NewSite FirstStartWizard::site() const {
    NewSite s;
    s.name = ToLatin1(txtSiteName->text());
    s.address = Trim(ToLatin1(txtSiteAddress->text()));
    s.pop3 = {Trim(ToLatin1(txtPop3Host->text())), spnPop3Port->value(), kTlsChoices[cmbPop3Tls->currentIndex()]};
    s.smtp = {Trim(ToLatin1(txtSmtpHost->text())), spnSmtpPort->value(), kTlsChoices[cmbSmtpTls->currentIndex()]};
    s.pop3User = Trim(ToLatin1(txtMailUser->text()));
    s.pop3Password = ToLatin1(txtMailPassword->text());
    s.web = kWebChoices[cmbWebProtocol->currentIndex()];
    s.webHost = ToLatin1(txtWebHost->text());
    s.webDirectory = ToLatin1(txtWebDirectory->text());
    s.webUser = ToLatin1(txtWebUser->text());
    s.webPassword = ToLatin1(txtWebPassword->text());
    s.publicAddress = ToLatin1(txtPublicAddress->text());
    // Blank lines are dropped and each category is trimmed.
    for (const QString& line : txtCategories->toPlainText().split('\n'))
        if (!line.trimmed().isEmpty()) s.categories.push_back(Trim(ToLatin1(line)));
    return s;
}

void FirstStartWizard::lookUpMail() {
    const std::string address = Trim(ToLatin1(txtSiteAddress->text()));
    // The user name follows the address until the user types another.
    if (txtMailUser->text().trimmed().isEmpty() || txtMailUser->text() == filledUser_) {
        txtMailUser->setText(FromLatin1(address));
        filledUser_ = txtMailUser->text();
    }
    const QString domain = FromLatin1(MailDomain(address));
    // An empty domain, or the one looked up last, starts no new search; the domain is remembered
    // before any result comes back, so a failed look-up is not repeated for it.
    if (domain.isEmpty() || domain == lookedUp_) return;
    lookedUp_ = domain;
    lblProvider->setText("Looking up the mail settings for " + domain + " ...");
    // Shared with the background work, which fills them, and the handler, which reads them after
    // the work ends.
    auto found = std::make_shared<std::optional<MailSettings>>();
    auto problems = std::make_shared<std::vector<std::string>>();
    ++running_;
    BackgroundRun* run = BackgroundRun::Start(
        this, {},
        [address, found, problems](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>&) {
            *found = FindMailSettings(address, problems.get(), 4000);
        },
        [this, found, problems, domain](std::exception_ptr failure) {
            --running_;
            // A failed run and an empty result get the same message.
            if (failure || !*found) {
                lblProvider->setText("No mail settings are known for " + domain +
                                     ". Type the servers your provider names.");
                return;
            }
            fillMail(**found);
        });
    run->setCloseCancels(true);
}

// The label opens links and its text is rich, so the app-password page and the note are
// HTML-escaped before they go in.
void FirstStartWizard::fillMail(const MailSettings& m) {
    QString text = "Settings for " + FromLatin1(m.provider) + " from " + FromLatin1(m.source) + ".";
    if (m.logon == MailLogon::AppPassword) {
        text += " " + FromLatin1(m.provider) + " wants an app password for mail programs";
        text +=
            m.appPasswordPage.empty()
                ? QString(".")
                : QString(": make one at <a href=\"%1\">%1</a>.").arg(FromLatin1(m.appPasswordPage).toHtmlEscaped());
    }
    if (m.logon == MailLogon::OAuth2) text += " " + FromLatin1(m.provider) + " takes only OAuth2 tokens.";
    if (!m.note.empty()) text += " " + FromLatin1(m.note).toHtmlEscaped();
    lblProvider->setText(text);
    // What the user typed stays; what an earlier look-up filled in is replaced.
    const auto fill = [](QLineEdit* host, QSpinBox* port, QComboBox* tls, QString& filled, const MailEndpoint& e) {
        // An endpoint without a host changes nothing, and a box the user typed into keeps its
        // host, port and security.
        if (e.host.empty() || !(host->text().trimmed().isEmpty() || host->text() == filled)) return;
        host->setText(FromLatin1(e.host));
        filled = host->text();
        port->setValue(e.port);
        tls->setCurrentIndex(TlsIndex(e.tls));
    };
    fill(txtPop3Host, spnPop3Port, cmbPop3Tls, filledPop3_, m.pop3);
    fill(txtSmtpHost, spnSmtpPort, cmbSmtpTls, filledSmtp_, m.smtp);
    // The same rule as for the hosts: only a blank user name, or one that was filled in earlier,
    // is replaced.
    if (txtMailUser->text().trimmed().isEmpty() || txtMailUser->text() == filledUser_) {
        txtMailUser->setText(FromLatin1(MailUserName(m.userName, Trim(ToLatin1(txtSiteAddress->text())))));
        filledUser_ = txtMailUser->text();
    }
}

// Saves under the site lock and records the change in the site's edit log; any problems that
// SetUpNewSite reports are listed in the results box, and no test is run.
void FirstStartWizard::save() {
    txtTestResults->clear();
    std::vector<std::string> problems;
    WithSiteLock(this, dir_, [&] {
        SiteEditLog log(dir_);
        const NewSiteResult r = SetUpNewSite(dir_, site(), &log);
        problems = r.problems;
    });
    if (!problems.empty()) {
        std::string text;
        for (const std::string& p : problems) text += p + "\n";
        txtTestResults->setPlainText(FromLatin1(text));
        return;
    }
    test();
}

// Runs CheckSettings and SiteWarnings on the saved site off the window's thread. The button stays
// disabled until the results arrive, and a failure's message takes the place of the results.
void FirstStartWizard::test() {
    auto results = std::make_shared<std::vector<ServerCheck>>();
    auto warnings = std::make_shared<std::vector<std::string>>();
    cmdTestAgain->setEnabled(false);
    txtTestResults->setPlainText("Saved. Logging on to the servers ...");
    ++running_;
    BackgroundRun* run = BackgroundRun::Start(
        this, {},
        [dir = dir_, results, warnings](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>&) {
            *results = CheckSettings(dir);
            *warnings = SiteWarnings(dir);
        },
        [this, results, warnings](std::exception_ptr failure) {
            --running_;
            cmdTestAgain->setEnabled(true);
            std::string text = "Saved.\n";
            try {
                if (failure) std::rethrow_exception(failure);
                for (const ServerCheck& c : *results) text += "\n" + c.line;
                // The warnings follow all the server lines, each set off by a blank line.
                for (const std::string& w : *warnings) text += "\n\nWarning: " + w;
            } catch (const std::exception& e) {
                text += "\n" + std::string(e.what());
            }
            txtTestResults->setPlainText(FromLatin1(text));
        });
    run->setCloseCancels(true);
}

}  // namespace gavlin
