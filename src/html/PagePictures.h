#pragma once
// What the pages of a site with the modern look show of the items' pictures
// (store/Pictures.h): a category page the thumbnail, an item page the full
// picture. A site without the look shows none, so its pages stay as they were.
#include <filesystem>
#include <string>
#include <unordered_set>

namespace gavlin {

class PagePictures {
public:
    // The pictures in HTML/pictures, looked up once for a whole run; none
    // when the site does not use the look.
    static PagePictures Load(const std::filesystem::path& dir, bool siteLook);

    // What a category page shows above the item's name, inside its link: the
    // thumbnail's <img> tag (its srcset offers the full picture to sharp
    // screens; loaded when scrolled to; the item name as its text) and a line
    // break, or empty when the item has no picture.
    std::string thumbnail(const std::string& pageName, const std::string& itemName) const;
    // The full picture's <img> tag for the item page, or empty.
    std::string picture(const std::string& pageName, const std::string& itemName) const;

private:
    std::filesystem::path folder_;
    std::unordered_set<std::string> files_;
};

}  // namespace gavlin
