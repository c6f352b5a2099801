/*
 * Registers the Maintenance menu handler. It locks the site, makes sure auctions.dat holds
 * auctions, and only then opens the maintenance window and starts its run.
 */
#include <exception>

#include "closeout/MaintenanceRun.h"
#include "closeout/frmMaintenance.h"
#include "platform/QtMessenger.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/WindowLock.h"

namespace gavlin {

void InstallCloseoutCommands() {
    // The main window has already refused a missing auctions.dat; the check
    // is repeated because the file may have gone since.
    RegisterMenuHandler("mnuMaintenance", [](QWidget* mainWindow) {
        const auto dir = ApplicationDirectory();
        // Without the lock the handler returns and opens no window.
        auto lock = LockSiteForWindow(mainWindow, dir);
        if (!lock) return;
        try {
            // Only Ready opens the window. Missing and TooShort each show their own message, and a
            // file error shows the error.
            switch (CheckAuctionsFile(dir)) {
                case AuctionsFileState::Missing:
                    ShowMessage(mainWindow, kNoAuctionsOnFile);
                    return;
                case AuctionsFileState::TooShort:
                    ShowMessage(mainWindow, kNoAuctionsFound);
                    return;
                case AuctionsFileState::Ready:
                    break;
            }
        } catch (const FileError& e) {
            ShowFileError(mainWindow, e, kAppTitle);
            return;
        }
        auto* window = new frmMaintenance;
        OpenCommandWindow(mainWindow, window);
        // The lock is moved into the run, so the site stays locked after this handler returns.
        window->run(dir, std::move(*lock));
    });
}

}  // namespace gavlin
