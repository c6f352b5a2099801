#pragma once
// What the configuration window keeps beside config.dat, in gavlin.ini: the
// full value of a box longer than its field (with a note that says which),
// where each password comes from (the "Passwords" page), and the mail that
// visitors get at once with the site's public address (the "Receipts" page).
//
// Every control of the window that stands for a setting is a SettingControl:
// the window's Save sets, through the settings model, only the settings whose
// control the operator changed since it was filled.
#include <QList>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/Accounts.h"
#include "store/Records.h"
#include "store/SettingsModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace gavlin {

// Lets the configuration and every operation of the windows use the desktop's
// keyring (set once when the windows start).
void UseDesktopKeyring();

// A box of the configuration page: its caption (for the note) and its field.
struct ConfigBox {
    QLineEdit* box;
    const char* caption;
    std::string ConfigRecord::*field;
};

// One control and the setting it stands for.
struct SettingControl {
    std::string name;                                   // the setting: "EmailAddress", "pop3.password-from"
    std::function<std::optional<std::string>()> value;  // what it says now; nullopt: nothing to set (disabled, none)
    std::optional<std::string> shown;                   // what it said when filled or last saved
    // Set also when this other control (an account's source) changed: a
    // password moves with its source even when its box was not touched.
    int alsoWith = -1;
};

class ConfigExtras : public QObject {
    Q_OBJECT
public:
    // boxes: the configuration page's boxes; the password boxes among them
    // are enabled and masked by the password page.
    ConfigExtras(QWidget* window, std::filesystem::path dir, std::vector<ConfigBox> boxes);

    QWidget* passwordsPage() const { return page_; }
    QWidget* receiptsPage() const { return receiptsPage_; }
    QLabel* lblFullValues;
    QPushButton* cmdShowPasswords;
    QPushButton* cmdTest;
    QCheckBox* chkReceipts;
    QCheckBox* chkOutbid;
    QCheckBox* chkConfirmAddress;
    QLineEdit* txtPublicAddress;

    // Fills the two pages from the settings, and puts into shown (the record
    // as the boxes will show it) the passwords kept in the keyring. Why one
    // cannot be read is reported in the note.
    void load(const SettingsModel& settings, ConfigRecord& shown);
    // The pages' controls, in the order a save sets them (a command before
    // the source that needs it); passwordBoxes gets, for each account, the
    // index of its source's control, for the password box that moves with it.
    std::vector<SettingControl> controls(std::vector<std::pair<std::string ConfigRecord::*, int>>& sources) const;
    // The note under the page: which boxes hold more than config.dat keeps, and any problem.
    void setProblem(const QString& problem);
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

    QWidget* window_;
    std::filesystem::path dir_;
    std::vector<ConfigBox> boxes_;
    QWidget* page_;
    QWidget* receiptsPage_;
    std::vector<AccountRow> rows_;
    QString problem_;
};

}  // namespace gavlin
