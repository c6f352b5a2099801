#pragma once
// Light or dark windows, as the desktop prefers or as the site's
// window.colour-scheme setting says (system, light or dark). Qt 6.4 cannot
// tell the desktop's preference itself; the freedesktop portal can
// (org.freedesktop.appearance color-scheme: 0 no preference, 1 prefer dark,
// 2 prefer light).
#include <QPalette>
#include <filesystem>
#include <optional>
#include <string_view>

namespace gavlin {

enum class ColourScheme { Light, Dark };

// The desktop's color-scheme through the portal on the session bus, or
// nothing when there is no bus, no portal or no such setting.
std::optional<unsigned> ReadPortalColourScheme(int timeoutMs = 1000);

// The setting's word (blank counts as system) over the desktop's preference;
// no preference or no portal is light.
ColourScheme ChooseColourScheme(std::string_view setting, std::optional<unsigned> portal);

// The Fusion style's colours turned dark, legible with the same accents.
QPalette DarkPalette();

// Sets the application's style and palette for the scheme; light puts back
// what the application had before any scheme was applied.
void ApplyColourScheme(ColourScheme scheme);
ColourScheme AppliedColourScheme();

// At start: reads the site's setting and the desktop's preference, applies
// the scheme, and follows the desktop when its preference changes while the
// setting is system.
void FollowColourScheme(const std::filesystem::path& dir);

}  // namespace gavlin
