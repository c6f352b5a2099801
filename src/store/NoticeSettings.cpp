/*
 * Reads the mail-notice switches and the public address from gavlin.ini into NoticeSettings, and
 * writes the starting values of a new site.
 */
#include "store/NoticeSettings.h"

#include <utility>

#include "store/SettingsModel.h"
#include "store/Text.h"

namespace gavlin {

// Example: " Yes " trims and upper-cases to "YES", which is on, while an empty value and "off"
// both count as off.
bool SettingIsOn(std::string_view value) {
    const std::string v = UpperAscii(TrimView(value));
    return v == "ON" || v == "YES" || v == "TRUE" || v == "1";
}

NoticeSettings NoticeSettings::From(const Settings& settings) {
    NoticeSettings n;
    n.receipts = SettingIsOn(settings.value(kNoticesSection, kReceiptsKey));
    n.outbid = SettingIsOn(settings.value(kNoticesSection, kOutbidKey));
    n.confirmAddress = SettingIsOn(settings.value(kMembersSection, kConfirmAddressKey));
    n.publicAddress = Trim(settings.value(kSiteSection, kPublicAddressKey));
    return n;
}

NoticeSettings NoticeSettings::Load(const std::filesystem::path& dir) {
    return From(Settings::Load(dir));
}

std::optional<std::string> WriteNoticeDefaultsForNewSite(const std::filesystem::path& dir) {
    try {
        SettingsModel settings = SettingsModel::Load(dir);
        // Only keys that gavlin.ini does not already store are set, so an operator's earlier "off"
        // survives.
        for (const char* name :
             {"notices.receipts", "notices.outbid", "members.confirm-address", "upload.changed-only"})
            if (!settings.stored(name)) settings.set(name, "on");
        // A new site's open program checks the mail by itself, as a mail program does.
        if (!settings.stored("round.every-minutes")) settings.set("round.every-minutes", "15");
        if (const SaveOutcome saved = settings.save(); saved.failure)
            return "The settings of a new site could not be written: " + saved.failure->text();
    } catch (const std::exception& e) {
        return std::string("The settings of a new site could not be written: ") + e.what();
    }
    return std::nullopt;
}

}  // namespace gavlin
