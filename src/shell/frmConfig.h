#pragma once
// The configuration editor: the single record of config.dat in one tab page.
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/ConfigExtras.h"
#include "store/Records.h"
#include "store/SettingsModel.h"

class QLineEdit;
class QRadioButton;
class QPushButton;
class QTabWidget;

namespace gavlin {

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
    std::vector<ConfigBox> configBoxes();
    // Every control that stands for a setting, with what it showed.
    std::vector<SettingControl> settingControls();

    std::vector<ConfigBox> bindings_;
    ConfigExtras *extras_;
    std::filesystem::path dir_;
    // The settings as the controls were filled from them (none: they could not be read).
    std::optional<SettingsModel> settings_;
    std::vector<SettingControl> controls_;
};

}  // namespace gavlin
