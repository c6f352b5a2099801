/*
 * Registers the handlers for the mnuGetEmail and mnuSendMail menu entries; each opens a command
 * window on the download or upload form for the application directory.
 */
#include "mail/frmDownloadEmail.h"
#include "mail/frmUploadEmail.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"

namespace gavlin {

void InstallMailCommands() {
    RegisterMenuHandler("mnuGetEmail", [](QWidget* mainWindow) {
        OpenCommandWindow(mainWindow, new frmDownloadEmail(ApplicationDirectory()));
    });
    RegisterMenuHandler("mnuSendMail", [](QWidget* mainWindow) {
        OpenCommandWindow(mainWindow, new frmUploadEmail(ApplicationDirectory()));
    });
}

}  // namespace gavlin
