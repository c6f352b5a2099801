#pragma once
// What the configuration window keeps beside config.dat, in gavlin.ini: the
// full value of a box longer than its field (with a note that says which),
// where each password comes from (the "Passwords" page), and the mail that
// visitors get at once with the site's public address (the "Receipts" page).
#include <QList>
#include <QObject>
#include <QString>
#include <filesystem>
#include <vector>

#include "store/Accounts.h"
#include "store/Records.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace gavlin {

class frmConfig;

// Lets the configuration and every operation of the windows use the desktop's
// keyring (set once when the windows start).
void UseDesktopKeyring();

class ConfigExtras : public QObject {
    Q_OBJECT
public:
    ConfigExtras(frmConfig* window, std::filesystem::path dir);

    QWidget* passwordsPage() const { return page_; }
    QWidget* receiptsPage() const { return receiptsPage_; }
    QLabel* lblFullValues;
    QPushButton* cmdShowPasswords;
    QPushButton* cmdTest;
    QCheckBox* chkReceipts;
    QCheckBox* chkOutbid;
    QCheckBox* chkConfirmAddress;
    QLineEdit* txtPublicAddress;

    // Puts the full values of gavlin.ini into shown (the record as read) and
    // sets the password page. A damaged gavlin.ini is reported in the note.
    void load(ConfigRecord& shown);
    // Before the record is written: c holds the boxes' texts. Keeps the long
    // values and the password sources in gavlin.ini (written here), stores a
    // keyring password in the keyring, and blanks in c the passwords that do
    // not live in the record. Throws FileError or CredentialError.
    void save(ConfigRecord& c);
    // The note under the page: which boxes hold more than config.dat keeps.
    void updateNote();
    // Test: logs on to the servers with the saved settings, off the window's
    // thread, and shows per server what worked or why not.
    void test();
    // The controls of the Passwords and Receipts pages in the order of the layout.
    QList<QWidget*> tabOrder() const;

private:
    struct AccountRow {
        Account account;
        QLineEdit* password;
        QComboBox* from;
        QLineEdit* command;
        QCheckBox* oauth2;  // nullptr for FTP
    };
    // The captions carry their access keys ("&"): each account's differ from the others'.
    struct Captions {
        const char* password;
        const char* from;
        const char* command;
        const char* oauth2;
    };
    void addAccount(Account account, QLineEdit* password, const char* prefix, const Captions& captions);
    void enableRow(const AccountRow& row);

    frmConfig* window_;
    std::filesystem::path dir_;
    QWidget* page_;
    QWidget* receiptsPage_;
    std::vector<AccountRow> rows_;
    QString problem_;
};

}  // namespace gavlin
