#pragma once
#include <optional>
#include <string>

namespace gavlin {

// Why the windows cannot start here (no desktop session, or an X display that
// cannot be reached), checked before the window toolkit starts: it would abort
// instead of saying so. Nothing when a display is there or a Qt platform is chosen.
std::optional<std::string> MissingDisplay();

}  // namespace gavlin
