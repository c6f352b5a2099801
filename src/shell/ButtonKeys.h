#pragma once
class QCoreApplication;

namespace gavlin {

// Return (or Enter) on a focused push button presses it in every window, as
// Space and the access keys do. Installed once on the application.
void InstallButtonKeys(QCoreApplication* app);

}  // namespace gavlin
