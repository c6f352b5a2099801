/*
 * Maps an item's page file name to its picture and thumbnail files in the pictures folder under
 * the HTML directory, then lists those files for deletion or writes them. It also reads the
 * picture settings and reads a JPEG's pixel size from its header. PictureNamesOf is where the file
 * names are derived, and both the listing and the writing go through it.
 */
#include "store/Pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace fs = std::filesystem;

fs::path PicturesDirectory(const fs::path& dir) {
    return HtmlDirectory(dir) / kPicturesFolderName;
}

std::optional<PictureNames> PictureNamesOf(std::string_view pageFileName) {
    const std::string page = Trim(pageFileName);
    if (!IsPlainFileName(page)) return std::nullopt;
    const std::size_t dot = page.rfind('.');
    // Example: "abcdefgh.htm" gives the stem "abcdefgh" and the files "abcdefgh.jpg" and
    // "abcdefgh-" plus kThumbnailSide plus ".jpg". A name without a dot, or whose last dot is its
    // first character, is used whole as the stem.
    const std::string stem = dot == std::string::npos || dot == 0 ? page : page.substr(0, dot);
    return PictureNames{stem + ".jpg", stem + "-" + std::to_string(kThumbnailSide) + ".jpg"};
}

std::vector<fs::path> ItemPicturesToDelete(const fs::path& dir, std::string_view pageFileName) {
    std::vector<fs::path> found;
    const auto names = PictureNamesOf(pageFileName);
    if (!names) return found;
    for (const std::string& name : {names->picture, names->thumbnail}) {
        const fs::path file = PicturesDirectory(dir) / name;
        struct stat st {};
        // lstat does not follow links, so only regular files are listed. A missing file or folder
        // means nothing to delete, and any other error throws.
        if (::lstat(file.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) found.push_back(file);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            throw FileError(file, "read", errno);
        }
    }
    return found;
}

void WriteItemPicture(const fs::path& dir, std::string_view pageFileName, const MadePicture& made) {
    const auto names = PictureNamesOf(pageFileName);
    if (!names) throw FileError(HtmlDirectory(dir) / Trim(pageFileName), "write", EINVAL);
    const fs::path folder = PicturesDirectory(dir);
    // A folder that already exists is accepted, and any other failure throws before a file is
    // touched.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw FileError(folder, "create", errno);
    // The thumbnail first: a page never offers a new picture with an old thumbnail for long.
    ReplaceFileAtomically(folder / names->thumbnail, folder / (names->thumbnail + ".tmp"), made.thumbnail);
    ReplaceFileAtomically(folder / names->picture, folder / (names->picture + ".tmp"), made.picture);
}

PictureSettings PictureSettings::Load(const fs::path& dir) {
    const Settings settings = Settings::Load(dir);
    PictureSettings p;
    const std::string on = LowerAscii(Trim(settings.value(kPicturesSection, kFromMailKey)));
    p.fromMail = on == "on" || on == "yes" || on == "true" || on == "1";
    const std::string size = LowerAscii(Trim(settings.value(kPicturesSection, kMaxSizeKey)));
    // Only a number with an "mb" suffix counts: "10 MB" gives 10485760 bytes, while a bare number,
    // zero, a negative or an unparsable value keeps the default.
    if (size.size() > 2 && size.compare(size.size() - 2, 2, "mb") == 0) {
        try {
            const long long mb = std::stoll(size.substr(0, size.size() - 2));
            if (mb > 0) p.maxBytes = mb * 1024 * 1024;
        } catch (const std::exception&) {
        }
    }
    return p;
}

std::string SizeText(long long bytes) {
    if (bytes >= 1024 * 1024) {
        // Rounds to the nearest tenth: 1572864 bytes gives 15 tenths, shown as "1.5 MB", and a
        // zero tenth is not shown, so 1048576 gives "1 MB". Below that, kB round up, so 1 byte is
        // "1 kB".
        const long long tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
        return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " MB";
    }
    return std::to_string((bytes + 1023) / 1024) + " kB";
}

std::optional<std::pair<int, int>> JpegSize(std::string_view b) {
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    while (at + 4 <= b.size()) {
        if (byte(at) != 0xFF) return std::nullopt;
        const unsigned char marker = byte(at + 1);
        // 0xFF fill bytes before a marker are skipped one at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(byte(at + 2)) << 8 | byte(at + 3);
        // Start-of-frame markers are C0 to CF except C4, C8 and CC, which are other segment types.
        // After its length and precision, the frame header holds the height and then the width as
        // big-endian 16-bit values.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            const int height = byte(at + 5) << 8 | byte(at + 6);
            const int width = byte(at + 7) << 8 | byte(at + 8);
            return std::make_pair(width, height);
        }
        // A length below 2 would not move past the segment, so the file is taken as unreadable.
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> JpegFileSize(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Only the first 64 KiB is read, so a frame header placed after longer leading segments gives
    // no size.
    std::string head(65536, '\0');
    ssize_t n;
    do n = ::pread(fd, head.data(), head.size(), 0);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    head.resize(static_cast<std::size_t>(n));
    return JpegSize(head);
}

}  // namespace gavlin
