#pragma once
// An item's picture on the site: two JPEG files in HTML/pictures named after
// the item's page ("abcdefgh.htm" has "abcdefgh.jpg" and the thumbnail
// "abcdefgh-400.jpg"), made by the picture maker (platform/PictureMaker.h),
// uploaded with the pages and deleted with the item's page. The settings in
// gavlin.ini:
//
//   [pictures]
//   from-mail = on     the first JPEG, PNG or WebP attachment of a new-item
//                      message becomes the item's picture (off by default)
//   max-size = 10mb    a larger attachment is refused
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PictureMaker.h"

namespace gavlin {

inline const char* const kPicturesFolderName = "pictures";
inline const char* const kPicturesSection = "pictures";
inline const char* const kFromMailKey = "from-mail";
inline const char* const kMaxSizeKey = "max-size";

// HTML/pictures of the site in dir.
std::filesystem::path PicturesDirectory(const std::filesystem::path& dir);

struct PictureNames {
    std::string picture, thumbnail;  // file names in HTML/pictures
};
// The picture's file names for an item page name (trimmed); nullopt when the
// name is not a plain file name (such an item has no page, and no picture).
std::optional<PictureNames> PictureNamesOf(std::string_view pageFileName);

// The picture files of an item that exist, to delete with its page. Throws
// FileError when one cannot be looked at.
std::vector<std::filesystem::path> ItemPicturesToDelete(const std::filesystem::path& dir,
                                                        std::string_view pageFileName);

// Writes both files of an item's picture, each replacing an older one in one
// step (a reader sees the old or the new file). Makes HTML/pictures. Throws FileError.
void WriteItemPicture(const std::filesystem::path& dir, std::string_view pageFileName, const MadePicture& made);

struct PictureSettings {
    bool fromMail = false;
    long long maxBytes = 10LL * 1024 * 1024;
    // Throws FileError when gavlin.ini cannot be read.
    static PictureSettings Load(const std::filesystem::path& dir);
};
// "10 MB", for log lines.
std::string SizeText(long long bytes);

// Width and height of a JPEG from its frame header; nullopt when the bytes
// hold none (pages give the browser the sizes of the pictures they offer).
std::optional<std::pair<int, int>> JpegSize(std::string_view bytes);
// The same for a picture file (only its first 64 kB are read); nullopt when
// it is missing or unreadable.
std::optional<std::pair<int, int>> JpegFileSize(const std::filesystem::path& file);

}  // namespace gavlin
