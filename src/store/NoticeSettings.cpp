#include "store/NoticeSettings.h"

#include <utility>

#include "store/Text.h"

namespace gavlin {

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
        Settings s = Settings::Load(dir);
        bool changed = false;
        const std::pair<const char*, const char*> keys[] = {{kNoticesSection, kReceiptsKey},
                                                            {kNoticesSection, kOutbidKey},
                                                            {kMembersSection, kConfirmAddressKey},
                                                            {kUploadSection, kChangedOnlyKey}};
        for (const auto& [section, key] : keys)
            if (!s.get(section, key)) {
                s.set(section, key, "on");
                changed = true;
            }
        if (changed) s.save(dir);
    } catch (const std::exception& e) {
        return std::string("The settings of a new site could not be written: ") + e.what();
    }
    return std::nullopt;
}

}  // namespace gavlin
