#pragma once
// The settings file gavlin.ini beside config.dat: what the record cannot hold
// (full values of fields longer than their width, where passwords come from,
// later settings). A plain text file the operator may edit by hand:
//
//   # a comment (also ";")
//   [section]
//   key = value
//
// Section and key names compare without regard to ASCII case; blanks around
// keys and values are dropped. Values are the same 8-bit text as the records
// (ISO-8859-1). The file is private to its owner like config.dat; a site
// without it behaves as if every value were unset. Comments and the order of
// lines survive a rewrite.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavlin {

inline const char* const kSettingsFileName = "gavlin.ini";

std::filesystem::path SettingsPath(const std::filesystem::path& dir);

class Settings {
public:
    // The settings of the site in dir; empty when the file is missing. Throws FileError.
    static Settings Load(const std::filesystem::path& dir);
    // From the text of a settings file.
    static Settings Parse(std::string_view text);

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // The value, or fallback when unset or blank.
    std::string value(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    // Replaces the key's value in place, or adds it at the end of its section
    // (made when missing). Control characters in value become blanks: a value
    // is one line.
    void set(std::string_view section, std::string_view key, std::string_view value);
    void erase(std::string_view section, std::string_view key);
    // Every key set in a section, in file order.
    std::vector<std::string> keys(std::string_view section) const;

    std::string text() const;
    // Writes the file alone, atomically (temporary copy, flush, rename,
    // directory sync), private to its owner. For tests' fixtures: the program
    // changes settings only through SettingsModel, which saves config.dat with it. When the settings are empty and
    // there is no file, nothing is written. Throws FileError.
    void save(const std::filesystem::path& dir) const;
    bool empty() const;

private:
    struct Line {
        std::string raw;      // as read, or as made by set()
        std::string section;  // the section it belongs to (for a key line) or opens
        std::string key;      // empty for comments, blank lines and section lines
        std::string value;
        bool header = false;
    };
    std::vector<Line> lines_;
};

}  // namespace gavlin
