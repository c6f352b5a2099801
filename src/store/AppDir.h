#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/Records.h"

namespace gavlin {

struct PreparedDirectory {
    ConfigRecord config;                 // record 1 of config.dat, or the default record
    std::optional<std::string> problem;  // why config.dat could not be created, naming the file
    std::optional<std::string> damage;   // config.dat is not a whole number of records (left as it is)
    std::optional<std::string> exposed;  // the folder or config.dat is open to other users, and how to close it
    bool created = false;                // config.dat was made now: a new site
};

// One line when the folder or config.dat can be read by other local users
// (group or others): they hold the operator's passwords and the visitors'
// data. Gavlin never changes the mode of an existing folder or file itself;
// the line names the chmod that does.
std::optional<std::string> ExposureWarning(const std::filesystem::path& dir);

// What start-up does to the application directory: a default config.dat when
// it is missing (an existing one is never touched) and the HTML sub-directory
// (a failure there is silent; the page generators report it when they write).
PreparedDirectory PrepareApplicationDirectory(const std::filesystem::path& dir);

// Record 1 of config.dat, read afresh, with the full values that gavlin.ini
// keeps of fields longer than their width; the default record when the file
// is missing or empty.
ConfigRecord ReadConfig(const std::filesystem::path& dir);

std::filesystem::path HtmlDirectory(const std::filesystem::path& dir);

// The page of an auction in the HTML sub-directory, when there is one to
// delete: only a plain file name counts (a FileName such as "../reguser.dat"
// names nothing), and only a file, never a directory of that name. Throws
// FileError when the page cannot be looked at.
std::optional<std::filesystem::path> ItemPageToDelete(const std::filesystem::path& dir, std::string_view fileName);
// Deletes that page at once, and the item's picture files with it.
void DeleteItemPage(const std::filesystem::path& dir, std::string_view fileName);

}  // namespace gavlin
