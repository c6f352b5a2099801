#pragma once
// The pages of a site that uses the modern look: the site's name in every
// title and heading, a way back on every page, forms whose fields a browser
// and a screen reader understand, and times with the site's time zone and
// what is left of an auction. The field names and values the forms send are
// those of the plain pages, so the mail they make is examined the same way.
// A site without the look never comes here and keeps its pages byte for byte.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/TimeZone.h"
#include "store/RecordFile.h"
#include "store/Records.h"

namespace gavlin {

class UserIndex;

struct SiteLook {
    bool on = false;
    std::string name;  // site.name, trimmed; blank: "Auctions"
    TimeZone zone = TimeZone::Machine();
    std::string shownName() const;
    // Times already worked out, by their fields: a site has few distinct ones.
    mutable std::unordered_map<std::string, std::pair<std::string, std::string>> shownTimes;
};

// Whether the site uses the look; with it, its name and time zone from
// gavlin.ini. A site without the look reads nothing more than it did.
SiteLook LoadSiteLook(const std::filesystem::path& dir);

// A copy of the main menu under the name most web servers serve for a folder.
inline const char* const kIndexPageName = "index.html";
// The mark of a page that Gavlin wrote with the look: an index.html without it
// is the operator's own and is left alone.
bool WrittenWithLook(const std::filesystem::path& page);

struct MenuRow {
    RecordNo record;
    std::string name, sponsor;  // as stored, trimmed
    long long count;
};
std::string ModernMainMenu(const SiteLook& look, const ConfigRecord& config, const std::vector<MenuRow>& rows);

// What a category page shows of one item, fields trimmed (the end as stored).
struct CategoryRow {
    std::string pageName, itemName, currentBid;
    std::string endMonth, endDay, endYear, endHour;
    std::string thumbnail;  // the attached picture's thumbnail and a line break (PagePictures), or empty
};
// items: null when the category has none; haveAuctions: whether auctions.dat exists.
std::string ModernCategoryPage(const SiteLook& look, const CategoryRecord& category,
                               const std::vector<CategoryRow>* items);

// categoryPage: the page of the item's category ("cat3.htm").
std::string ModernItemPage(const SiteLook& look, const AuctionRecord& item, const std::string& pageName,
                           const std::string& categoryName, const std::string& categoryPage, const UserIndex& users,
                           const std::string& siteAddress, const std::string& attachedPicture = {});

std::string ModernRegistrationPage(const SiteLook& look, const ConfigRecord& config);
// photoNote: the line that says a photo may be attached to the mail, or empty.
std::string ModernNewItemFormPage(const SiteLook& look, const ConfigRecord& config,
                                  const std::vector<std::string>& categoryNames, const std::string& photoNote = {});

// "Monday, January 05, 1998 at 2 PM CET" for an end in the site's zone, and
// the moment it stands for ("1998-01-05T13:00:00Z"), empty when the fields are
// not a date and hour.
struct ShownTime {
    std::string text, utc;
};
ShownTime EndTime(const SiteLook& look, const std::string& month, const std::string& day, const std::string& year,
                  const std::string& hour);

}  // namespace gavlin
