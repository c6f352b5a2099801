#include "store/NoticeSettings.h"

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
        for (const char* key : {kReceiptsKey, kOutbidKey})
            if (!s.get(kNoticesSection, key)) {
                s.set(kNoticesSection, key, "on");
                changed = true;
            }
        if (!s.get(kUploadSection, kChangedOnlyKey)) {
            s.set(kUploadSection, kChangedOnlyKey, "on");
            changed = true;
        }
        if (changed) s.save(dir);
    } catch (const std::exception& e) {
        return std::string("The settings of the receipts could not be written: ") + e.what();
    }
    return std::nullopt;
}

}  // namespace gavlin
