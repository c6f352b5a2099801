/*
 * Prepares and inspects a site directory. It reads record 1 of the configuration file merged with
 * the full values in the settings, and creates a default configuration file when none exists. It
 * reports a file whose size is not whole records, creates the HTML sub-directory and warns when
 * other users can reach the folder or file. It also finds and deletes an item's page and picture
 * files. PrepareApplicationDirectory catches FileError and returns it as problem, with the default
 * record.
 */
#include "store/AppDir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "store/FullValues.h"
#include "store/Pictures.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace fs = std::filesystem;

std::filesystem::path HtmlDirectory(const std::filesystem::path& dir) {
    return dir / "HTML";
}

ConfigRecord ReadConfig(const std::filesystem::path& dir) {
    auto file = RecordPath<ConfigRecord>(dir);
    // An empty file gives the default record with no full values applied.
    if (RecordCount<ConfigRecord>(file) < 1) return DefaultConfigRecord();
    ConfigRecord config = ReadRecord<ConfigRecord>(file, 1);
    ApplyFullValues(Settings::Load(dir), config);
    return config;
}

PreparedDirectory PrepareApplicationDirectory(const std::filesystem::path& dir) {
    PreparedDirectory result;
    auto file = RecordPath<ConfigRecord>(dir);
    try {
        if (FileExists(file)) {
            result.config = ReadConfig(dir);
            const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(file));
            // An empty file holds no record either: it is as damaged as a cut-off one.
            if (size == 0 || size % ConfigRecord::Length != 0)
                result.damage = "The file " + file.string() + " is damaged: it holds " + std::to_string(size) +
                                " bytes, not a whole record of " + std::to_string(ConfigRecord::Length) + " bytes. " +
                                (size < ConfigRecord::Length ? "The default settings are used"
                                                             : "The settings of its first record are used") +
                                "; the file is left as it is.";
        } else {
            // The default is encoded and decoded, so result.config matches what reading the new
            // file back gives.
            result.config = DecodeRecord<ConfigRecord>(EncodeRecord(DefaultConfigRecord()));
            try {
                AppendRecord(file, result.config);
                result.created = true;
            } catch (const FileError&) {
                // A half-written new file (full disk) would pass for an existing
                // one at the next start and never get its default record.
                std::error_code ignored;
                // The partial file is removed before the error is rethrown to the outer handler,
                // which sets problem.
                std::filesystem::remove(file, ignored);
                throw;
            }
        }
    } catch (const FileError& e) {
        // Any FileError, including one from reading an existing file, leaves the default record in
        // place.
        result.config = DecodeRecord<ConfigRecord>(EncodeRecord(DefaultConfigRecord()));
        result.problem = e.what();
    }
    std::error_code ignored;
    // Errors are ignored, and an existing directory is left as it is.
    std::filesystem::create_directory(HtmlDirectory(dir), ignored);
    result.exposed = ExposureWarning(dir);
    return result;
}

std::optional<std::filesystem::path> ItemPageToDelete(const std::filesystem::path& dir, std::string_view fileName) {
    const std::string name = Trim(fileName);
    if (!IsPlainFileName(name)) return std::nullopt;
    std::filesystem::path page = HtmlDirectory(dir) / name;
    struct stat st {};
    // lstat judges a symbolic link by itself, not by its target.
    if (::lstat(page.c_str(), &st) != 0) {
        // A page that is absent, or whose path passes through a non-directory, gives nothing to
        // delete. Any other failure throws.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw FileError(page, "delete", errno);
    }
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return page;
}

void DeleteItemPage(const std::filesystem::path& dir, std::string_view fileName) {
    if (auto page = ItemPageToDelete(dir, fileName)) DeleteFile(*page);
    // The item's pictures are deleted even when there is no page.
    for (const auto& picture : ItemPicturesToDelete(dir, fileName)) DeleteFile(picture);
}

std::optional<std::string> ExposureWarning(const std::filesystem::path& dir) {
    struct stat folder {};
    struct stat config {};
    const fs::path file = RecordPath<ConfigRecord>(dir);
    // A folder that others may list or enter: its files are theirs to read by
    // name, whatever the folder's read bit says.
    const bool folderFound = ::stat(dir.c_str(), &folder) == 0;
    const bool configFound = ::stat(file.c_str(), &config) == 0 && S_ISREG(config.st_mode);
    // Any group or other bit opens the folder. For the file, only read and write bits count. For
    // example, folder 0755 and file 0644 are both open, and neither is writable.
    const bool folderOpen = folderFound && (folder.st_mode & 0077) != 0;
    const bool configOpen = configFound && (config.st_mode & 0066) != 0;
    // Write access is worse than reading: others may replace the records,
    // the pages to be uploaded or the settings.
    const bool writable =
        (folderFound && (folder.st_mode & 0022) != 0) || (configFound && (config.st_mode & 0022) != 0);
    if (!folderOpen && !configOpen) return std::nullopt;
    const std::string what = folderOpen && configOpen ? "The folder " + dir.string() + " and its config.dat"
                             : folderOpen             ? "The folder " + dir.string()
                                                      : "The file " + file.string();
    std::string fix;
    // With both open, the fix reads "chmod 700 <dir> and chmod 600 <dir>/config.dat".
    if (folderOpen) fix += "chmod 700 " + dir.string();
    if (folderOpen && configOpen) fix += " and ";
    if (configOpen) fix += "chmod 600 " + file.string();
    return "Warning: " + what + (writable ? " can be read and changed" : " can be read") +
           " by other users of this computer; it holds the mail and FTP passwords and the visitors' "
           "data. To keep it to yourself: " +
           fix;
}

}  // namespace gavlin
