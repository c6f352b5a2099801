/*
 * Picks the site's directory from --dir, then GAVLIN_DIR, then the XDG data folder, and checks or
 * creates it. Each problem comes back as a message for the operator. FromProcess reads unset
 * variables as empty strings.
 */
#include "platform/Locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gavlin {

namespace fs = std::filesystem;

namespace {
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

DirectoryEnvironment DirectoryEnvironment::FromProcess() {
    return {Env("GAVLIN_DIR"), Env("XDG_DATA_HOME"), Env("HOME")};
}

ChosenDirectory ChooseApplicationDirectory(const std::optional<fs::path>& dirOption, const DirectoryEnvironment& env) {
    ChosenDirectory chosen;
    std::error_code ec;
    auto absolute = [&](const fs::path& p) {
        fs::path a = fs::absolute(p, ec);
        // If absolute fails, the path is kept as given and not normalised; otherwise "a/../b" from
        // /srv becomes "/srv/b".
        return ec ? p : a.lexically_normal();
    };
    if (dirOption) {
        chosen.dir = absolute(*dirOption);
    } else if (!env.gavlinDir.empty()) {
        chosen.dir = absolute(env.gavlinDir);
    } else {
        chosen.isDataFolder = true;
        // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules say.
        if (!env.xdgDataHome.empty() && fs::path(env.xdgDataHome).is_absolute())
            chosen.dir = fs::path(env.xdgDataHome).lexically_normal() / "gavlin";
        else if (!env.home.empty())
            chosen.dir = fs::path(env.home) / ".local" / "share" / "gavlin";
        else
            chosen.problem =
                "Gavlin cannot find your data folder: neither XDG_DATA_HOME nor HOME is set. "
                "Name the directory of your site with --dir DIR.";
    }
    return chosen;
}

std::optional<std::string> CheckApplicationDirectory(const fs::path& dir, bool createMissing, bool requireWritable) {
    const std::string name = dir.string();
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (status.type() == fs::file_type::not_found) {
        if (!createMissing)
            return "The directory " + name + " does not exist. Create it (mkdir -p " + name +
                   ") or name another with --dir DIR.";
        // The site holds the operator's passwords and the visitors' data: the
        // folder made for it is the operator's alone; the folders above it are
        // ordinary ones.
        const fs::path leaf = dir.has_filename() ? dir : dir.parent_path();
        // Parent folders get default modes and only the last folder gets 0700. For "/x/site/",
        // has_filename is false, so the leaf is "/x/site".
        fs::create_directories(leaf.parent_path(), ec);
        // EEXIST is accepted, so an entry that appeared meanwhile counts as created without a
        // further check of its type or mode.
        if (!ec && ::mkdir(leaf.c_str(), 0700) != 0 && errno != EEXIST)
            ec = std::error_code(errno, std::generic_category());
        if (ec)
            return "The data folder " + name + " could not be created (" + ec.message() +
                   "). Name a directory for the site with --dir DIR.";
        return std::nullopt;
    }
    // A status error other than not found, such as a parent that cannot be searched, lands here.
    if (ec) return "The directory " + name + " cannot be reached (" + ec.message() + "). Name another with --dir DIR.";
    if (!fs::is_directory(status)) return name + " is not a directory. Name the directory of the site with --dir DIR.";
    // Creating entries inside needs both write and search permission, checked against the real
    // user's ids.
    if (requireWritable && ::access(dir.c_str(), W_OK | X_OK) != 0)
        return "The directory " + name + " cannot be written (" + std::strerror(errno) +
               "). Gavlin keeps its site there; name a writable directory with --dir DIR.";
    return std::nullopt;
}

fs::path ExecutableDirectory() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // If /proc/self/exe cannot be read, the current directory is used instead.
    return ec ? fs::current_path(ec) : self.parent_path();
}

fs::path ProgramFile(const std::string& name, const fs::path& executableDir) {
    const fs::path beside = executableDir / name;
    const fs::path installed = executableDir.parent_path() / "share" / "gavlin" / name;
    std::error_code ec;
    // A file beside the executable wins over the installed share/gavlin copy. When neither exists,
    // the path beside is returned, so a later error names that path.
    if (fs::exists(beside, ec)) return beside;
    if (fs::exists(installed, ec)) return installed;
    return beside;
}

}  // namespace gavlin
