/*
 * Registers the "mnuFTP" menu item to open a frmFTP for the application directory as a command
 * window over the main window.
 */
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "upload/frmFTP.h"

namespace gavlin {

void InstallUploadCommands() {
    RegisterMenuHandler("mnuFTP",
                        [](QWidget* mainWindow) { OpenCommandWindow(mainWindow, new frmFTP(ApplicationDirectory())); });
}

}  // namespace gavlin
