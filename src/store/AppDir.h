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
};

// What start-up does to the application directory: a default config.dat when
// it is missing (an existing one is never touched) and the HTML sub-directory
// (a failure there is silent; the page generators report it when they write).
PreparedDirectory PrepareApplicationDirectory(const std::filesystem::path& dir);

// Record 1 of config.dat, read afresh; the default record when the file is missing or empty.
ConfigRecord ReadConfig(const std::filesystem::path& dir);

std::filesystem::path HtmlDirectory(const std::filesystem::path& dir);

// Deletes the page of an auction from the HTML sub-directory when it is
// there. Only a plain file name is taken (a FileName such as "../reguser.dat"
// deletes nothing) and only a file (never a directory of that name). Throws
// FileError when the page exists but cannot be deleted.
void DeleteItemPage(const std::filesystem::path& dir, std::string_view fileName);

}  // namespace gavlin
