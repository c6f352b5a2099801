/*
 * Builds the <img> tags for item pictures from the .jpg files found once in the pictures folder; a
 * page name maps to a thumbnail and a picture file name, and a tag is made only when those files
 * are in the set and their JPEG sizes can be read.
 */
#include "html/PagePictures.h"

#include "html/PageText.h"
#include "store/Directory.h"
#include "store/Pictures.h"

namespace gavlin {

namespace {

constexpr int kThumbnailShown = 200;  // CSS pixels of a category page's thumbnail box

std::string Number(int v) {
    return std::to_string(v);
}

}  // namespace

PagePictures PagePictures::Load(const std::filesystem::path& dir, bool siteLook) {
    PagePictures p;
    if (!siteLook) return p;
    p.folder_ = PicturesDirectory(dir);
    std::error_code ec;
    // A missing pictures folder leaves the set empty, so every lookup returns empty.
    if (!std::filesystem::is_directory(p.folder_, ec)) return p;
    for (std::string& name : ListFilesEndingWith(p.folder_, ".jpg")) p.files_.insert(std::move(name));
    return p;
}

std::string PagePictures::thumbnail(const std::string& pageName, const std::string& itemName) const {
    const auto names = PictureNamesOf(pageName);
    // The thumbnail needs both files, since its srcset also offers the full picture.
    if (!names || !files_.count(names->thumbnail) || !files_.count(names->picture)) return {};
    const auto small = JpegFileSize(folder_ / names->thumbnail);
    const auto large = JpegFileSize(folder_ / names->picture);
    if (!small || !large) return {};
    // Shown in a box of kThumbnailShown at most, in proportion.
    int width = small->first, height = small->second;
    const int side = std::max(width, height);
    // Scaled by the longer side with integer division: a 400x300 thumbnail becomes 200x150, while
    // one of 150x100 stays as it is.
    if (side > kThumbnailShown) {
        width = width * kThumbnailShown / side;
        height = height * kThumbnailShown / side;
    }
    const std::string folder = std::string(kPicturesFolderName) + "/";
    return "<img src=\"" + folder + HtmlEscape(names->thumbnail) + "\" srcset=\"" + folder +
           HtmlEscape(names->thumbnail) + " " + Number(small->first) + "w, " + folder + HtmlEscape(names->picture) +
           " " + Number(large->first) + "w\" sizes=\"" + Number(width) + "px\" width=\"" + Number(width) +
           "\" height=\"" + Number(height) + "\" loading=\"lazy\" alt=\"" + HtmlEscape(itemName) + "\"><br>";
}

std::string PagePictures::picture(const std::string& pageName, const std::string& itemName) const {
    const auto names = PictureNamesOf(pageName);
    if (!names || !files_.count(names->picture)) return {};
    const auto size = JpegFileSize(folder_ / names->picture);
    if (!size) return {};
    // Width and height come from the JPEG itself; the inline style lets the picture shrink to its
    // container while keeping its proportion.
    return "<img src=\"" + std::string(kPicturesFolderName) + "/" + HtmlEscape(names->picture) + "\" width=\"" +
           Number(size->first) + "\" height=\"" + Number(size->second) + "\" alt=\"" + HtmlEscape(itemName) +
           "\" style=\"max-width:100%;height:auto\">";
}

}  // namespace gavlin
