#pragma once
// Where things live on this platform: the site (the application directory) in
// the user's data folder unless chosen, the program's own files beside the
// executable or in the installed share folder.
#include <filesystem>
#include <optional>
#include <string>

namespace gavlin {

// The environment that decides the application directory; empty means unset.
struct DirectoryEnvironment {
    std::string gavlinDir;    // $GAVLIN_DIR
    std::string xdgDataHome;  // $XDG_DATA_HOME
    std::string home;         // $HOME
    static DirectoryEnvironment FromProcess();
};

struct ChosenDirectory {
    std::filesystem::path dir;
    bool isDataFolder = false;           // the per-user default, created when missing
    std::optional<std::string> problem;  // why there is no directory to use, and what to do
};

// --dir DIR, else $GAVLIN_DIR, else $XDG_DATA_HOME/gavlin (an absolute
// XDG_DATA_HOME only), else $HOME/.local/share/gavlin. Relative names are
// taken from the current directory.
ChosenDirectory ChooseApplicationDirectory(const std::optional<std::filesystem::path>& dirOption,
                                           const DirectoryEnvironment& env);

// Makes the per-user data folder when it is missing (a chosen directory must
// exist), then checks that dir is a directory Gavlin can work in (and write,
// when requireWritable). Returns what is wrong and what to do, or nothing when
// the directory is fine.
std::optional<std::string> CheckApplicationDirectory(const std::filesystem::path& dir, bool createMissing,
                                                     bool requireWritable = true);

// The folder of the running program.
std::filesystem::path ExecutableDirectory();

// One of the program's own files: beside the executable (the build tree), else
// in <prefix>/share/gavlin when installed as <prefix>/bin/gavlin. Returns the
// first place that holds it, or the place beside the executable when none does.
std::filesystem::path ProgramFile(const std::string& name,
                                  const std::filesystem::path& executableDir = ExecutableDirectory());

}  // namespace gavlin
