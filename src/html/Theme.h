#pragma once
// The modern look: header and footer templates that give every page kind a
// doctype, the character set, a phone viewport, a title, a small stylesheet
// and a script that lets the mailto: forms work for visitors without a mail
// program. It changes a site only through the template files and names that
// the pages already use, so a site without it keeps its pages byte for byte.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/Records.h"

namespace gavlin {

struct ThemeFile {
    std::string name;  // in the application directory
    std::string text;  // ISO-8859-1 (plain ASCII), CR LF line ends
};

// The eight files: a header and a footer for the main menu, registration,
// new item and category/item pages, under the names a new site's
// configuration already gives the first six ("mainhead.htm" ...), and
// "cathead.htm", "catfoot.htm" for the categories.
const std::vector<ThemeFile>& ThemeFiles();

// The theme's files that exist in dir with other content: the operator's own
// files, which installing would replace.
std::vector<std::string> ThemeConflicts(const std::filesystem::path& dir);

// Writes the theme's files that are missing (and, with replace, those that
// differ), then gives the configuration's six template names and every
// category's header and footer names to the theme's files. Without replace a
// conflict throws ThemeConflict before anything is written. Throws FileError
// when a file cannot be written.
struct ThemeResult {
    int filesWritten = 0;
    int categories = 0;
};
ThemeResult InstallTheme(const std::filesystem::path& dir, bool replace);

// Only the files, for a site whose config.dat was just made: the default
// configuration already names them. An existing file is never touched. The
// result is why they could not be written, naming the file.
std::optional<std::string> WriteThemeFilesForNewSite(const std::filesystem::path& dir);

// Writes the theme's missing files (and with replace the differing ones)
// without touching the records; returns how many were written.
int WriteThemeFiles(const std::filesystem::path& dir, bool replace);

// Gives every category record the theme's header and footer names; returns
// the number of categories.
int UseThemeForCategories(const std::filesystem::path& dir);

// The names the configuration gets (main menu, registration, items; header then footer).
const std::vector<std::string>& ThemeConfigNames();

// True when the configuration names the theme's files and they hold the theme.
bool ThemeInUse(const std::filesystem::path& dir);

// The header and footer names a category's pages are written with, trimmed.
// A blank name means "foobar" and so the plain 1998 opening; on a site that
// uses the modern look (siteLook: ThemeInUse) it means the theme's category
// file instead, so that a category added later, whose boxes were left empty,
// still gets the look. A site without the look keeps the names as stored.
struct CategoryTemplateNames {
    std::string header, footer;
};
CategoryTemplateNames CategoryTemplatesOf(const CategoryRecord& category, bool siteLook);

// Whether a category's pages are made with the theme's own category files.
bool IsThemeCategory(const CategoryTemplateNames& names);

// The theme's header with another title (HTML text) and more lines for the
// head; and its footer. Pages of a site with the look are written with these
// in place of the files' copies, which hold the same text.
std::string ThemeHeader(const std::string& title, const std::string& moreHead = {});
std::string ThemeFooter();

// A page of the site that lacks the modern look the site uses, and why.
struct PageWithoutTheme {
    std::string page;    // its file name in the HTML sub-directory
    std::string reason;  // a sentence without a full stop
};
// Empty when the site does not use the look. Otherwise, in the order the
// pages are made: the pages of categories naming other templates, then
// pages in the HTML sub-directory that were written without the look (they
// have no phone viewport) and will get it when they are made again.
std::vector<PageWithoutTheme> PagesWithoutTheme(const std::filesystem::path& dir);

class ThemeConflict : public std::runtime_error {
public:
    explicit ThemeConflict(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

}  // namespace gavlin
