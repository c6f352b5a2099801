#pragma once
// The desktop's keyring (Secret Service: GNOME Keyring, KDE Wallet) through
// QtKeychain, under the service name "gavlin". Needs a Qt application object;
// safe on any thread that may run a local event loop.
#include <optional>
#include <string>

namespace gavlin {

// Whether this build can use a keyring at all.
bool DesktopKeyringBuilt();
// Why no desktop keyring can be reached now (no desktop session, so no keyring
// running; a build without keyring support), or nullopt.
std::optional<std::string> DesktopKeyringUnavailable();
// Throw std::runtime_error with the keyring's reason (no keyring running,
// locked, no such entry).
std::string ReadDesktopKeyring(const std::string& key);
// An empty secret deletes the entry (a missing one is no error).
void WriteDesktopKeyring(const std::string& key, const std::string& secret);

}  // namespace gavlin
