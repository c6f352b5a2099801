#pragma once
// The assistant a new site opens with: the site's name and address, the mail
// account (filled in from the provider's settings where they are known), the
// web space, the public address and the first categories; its last page saves
// them and tries the servers as `gavlin config check` does. `gavlin init` asks
// the same on a terminal; both call SetUpNewSite. Cancel leaves the default
// configuration a first start makes.
#include <QWizard>
#include <filesystem>

#include "cli/FirstSite.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace gavlin {

class FirstStartWizard : public QWizard {
    Q_OBJECT
public:
    explicit FirstStartWizard(std::filesystem::path dir, QWidget* parent = nullptr);

    QLineEdit *txtSiteName, *txtSiteAddress;
    QLabel* lblProvider;
    QLineEdit *txtPop3Host, *txtSmtpHost, *txtMailUser, *txtMailPassword;
    QSpinBox *spnPop3Port, *spnSmtpPort;
    QComboBox *cmbPop3Tls, *cmbSmtpTls;
    QComboBox* cmbWebProtocol;
    QLineEdit *txtWebHost, *txtWebDirectory, *txtWebUser, *txtWebPassword;
    QLineEdit* txtPublicAddress;
    QPlainTextEdit* txtCategories;
    QPlainTextEdit* txtTestResults;
    QPushButton* cmdTestAgain;

    // The answers as the core operation takes them.
    NewSite site() const;
    // Whether a look-up of the mail settings or a test is under way (for tests).
    bool busy() const { return running_ > 0; }

private:
    void lookUpMail();
    void fillMail(const MailSettings& m);
    void save();
    void test();

    std::filesystem::path dir_;
    QString lookedUp_;                 // the domain whose settings were last looked up
    QString filledPop3_, filledSmtp_;  // what the last look-up put into the host boxes
    QString filledUser_;               // what the assistant put into the user name box
    int running_ = 0;
};

}  // namespace gavlin
