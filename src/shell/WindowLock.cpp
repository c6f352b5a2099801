/*
 * Takes the site's lock for a window command; a busy directory or a file error becomes a message
 * box and an empty result instead of an exception.
 */
#include "shell/WindowLock.h"

#include "platform/QtMessenger.h"

namespace gavlin {

std::optional<SiteLock> LockSiteForWindow(QWidget* parent, const std::filesystem::path& dir) {
    try {
        return LockSite(dir);
    } catch (const SiteBusy& e) {
        ShowMessage(parent, std::string(e.what()) + "\n\nNothing was done.", kAppTitle, MsgIcon::Exclamation);
    } catch (const FileError& e) {
        ShowMessage(parent, std::string(e.what()) + "\n\nNothing was done.", "File Error", MsgIcon::Critical);
    }
    // Both caught cases end here, so the caller does nothing.
    return std::nullopt;
}

}  // namespace gavlin
