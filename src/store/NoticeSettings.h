#pragma once
// The settings in gavlin.ini that govern the mail visitors get at once:
//
//   [notices]
//   receipts = on        a receipt for every form submission
//   outbid = on          a notice to the bidder whose top bid was replaced
//   [site]
//   public-address = https://club.example.org/auction/
//   [members]
//   confirm-address = on  a registration not sent from the address it gives
//                         is held until the owner of that address replies
//
// A site whose gavlin.ini does not mention receipts, outbid or
// confirm-address does none of it, so an existing site's notices and records
// stay as they were until its operator turns them on; a new site starts with
// all three on. Without a public address the
// mails name the page file instead of a link.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/Settings.h"

namespace gavlin {

inline const char* const kNoticesSection = "notices";
inline const char* const kReceiptsKey = "receipts";
inline const char* const kOutbidKey = "outbid";
inline const char* const kSiteSection = "site";
inline const char* const kPublicAddressKey = "public-address";
inline const char* const kMembersSection = "members";
inline const char* const kConfirmAddressKey = "confirm-address";
// [upload] changed-only: the FTP window's "Only changed files", as last left.
inline const char* const kUploadSection = "upload";
inline const char* const kChangedOnlyKey = "changed-only";

struct NoticeSettings {
    bool receipts = false;
    bool outbid = false;
    bool confirmAddress = false;
    std::string publicAddress;  // trimmed; empty when unset

    static NoticeSettings From(const Settings& settings);
    // Throws FileError when gavlin.ini cannot be read.
    static NoticeSettings Load(const std::filesystem::path& dir);
};

// "on", "yes", "true" or "1" (any case) count as on; anything else as off.
bool SettingIsOn(std::string_view value);

// For a site whose config.dat was just made: receipts, outbid notices and
// the confirmation of registrations on, and the FTP window's "Only changed
// files" ticked, unless gavlin.ini already says otherwise. The result is why gavlin.ini
// could not be written, naming the file.
std::optional<std::string> WriteNoticeDefaultsForNewSite(const std::filesystem::path& dir);

}  // namespace gavlin
