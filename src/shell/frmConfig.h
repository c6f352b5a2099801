#pragma once
// The configuration editor: the single record of config.dat in one tab page.
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/Records.h"

class QLineEdit;
class QRadioButton;
class QPushButton;
class QTabWidget;

namespace gavlin {

class ConfigExtras;

class frmConfig : public QWidget {
    Q_OBJECT
public:
    explicit frmConfig(std::filesystem::path appDir, QWidget *parent = nullptr);

    QTabWidget *tabConfig;
    QLineEdit *txtEmailAddress, *txtEmailUserName, *txtEmailPop3HostName, *txtEmailPop3UserName, *txtEmailPop3Password,
        *txtEmailSMTPHostName, *txtEmailSMTPUserName, *txtEmailSMTPPassword;
    QLineEdit *txtFTPLogonName, *txtFTPLogonPassword, *txtFTPHostName, *txtFTPUploadDirectory;
    QRadioButton *optManualValidate, *optAutoValidate, *optCommercial, *optNonCommercial;
    QLineEdit *txtMainMenuHeader, *txtMainMenuFooter, *txtRegistrationHeader, *txtRegistrationFooter, *txtItemsHeader,
        *txtItemsFooter;
    QPushButton *cmdSave, *cmdExit;
    QPushButton *cmdModernLook;  // installs the modern look's template set

private:
    void load();
    void save();
    void useModernLook();

    struct Binding {
        QLineEdit *box;
        std::string ConfigRecord::*field;
    };
    std::vector<Binding> bindings_;
    ConfigExtras *extras_;
    std::filesystem::path dir_;
    // config.dat as the boxes were filled from it (none: there was no file).
    std::optional<std::string> loaded_;
};

}  // namespace gavlin
