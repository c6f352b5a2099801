/*
 * Tests how the application directory is chosen and checked, and where program files are found,
 * mostly through tables of cases that pair inputs with an expected result.
 * ChooseApplicationDirectory gets a --dir option and a three-value environment and must pick the
 * first usable source. CheckApplicationDirectory is run against real paths in a TempDir, and once
 * as another user so that the owner's rights cannot pass the write check. ProgramFile is probed
 * against a build folder and an installed prefix.
 */
#include <gtest/gtest.h>

#include "platform/Locations.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::TempDir;
namespace fs = std::filesystem;

// The order is --dir, then the first environment value, then the second with gavlin appended, then
// the home value with .local/share/gavlin. Only the last two set isDataFolder. For example,
// {nullopt, {"", "/xdg/", ...}} gives /xdg/gavlin, so a trailing slash does not double the
// separator.
TEST(ApplicationDirectory, ChosenInOrderDirOptionEnvironmentDataFolder) {
    // A relative --dir is expected to be made absolute against the current directory: "rel/site"
    // becomes cwd / "rel/site".
    const fs::path cwd = fs::current_path();
    struct Case {
        std::optional<fs::path> dirOption;
        DirectoryEnvironment env;
        fs::path expected;  // empty: no directory can be found
        // Whether the per-user data folder was used rather than --dir or the first environment
        // value. The last row expects true even though nothing was found.
        bool dataFolder;
    } cases[] = {
        {"/sites/a", {"/env/site", "/xdg", "/home/u"}, "/sites/a", false},
        {"rel/site", {"", "", "/home/u"}, cwd / "rel/site", false},
        {std::nullopt, {"/env/site", "/xdg", "/home/u"}, "/env/site", false},
        {std::nullopt, {"", "/xdg", "/home/u"}, "/xdg/gavlin", true},
        {std::nullopt, {"", "/xdg/", "/home/u"}, "/xdg/gavlin", true},
        {std::nullopt, {"", "", "/home/u"}, "/home/u/.local/share/gavlin", true},
        // A relative XDG_DATA_HOME is not valid and is passed over.
        {std::nullopt, {"", "xdg", "/home/u"}, "/home/u/.local/share/gavlin", true},
        {std::nullopt, {"", "", ""}, "", true},
    };
    for (const Case& c : cases) {
        ChosenDirectory chosen = ChooseApplicationDirectory(c.dirOption, c.env);
        // Labels a failure with the expected path so that failing rows can be told apart. The
        // label is empty for the not-found row.
        SCOPED_TRACE(c.expected.string());
        EXPECT_EQ(chosen.isDataFolder, c.dataFolder);
        // When nothing can be chosen, the problem text must point the user at --dir.
        if (c.expected.empty()) {
            ASSERT_TRUE(chosen.problem);
            EXPECT_NE(chosen.problem->find("--dir"), std::string::npos) << *chosen.problem;
        } else {
            EXPECT_FALSE(chosen.problem);
            EXPECT_EQ(chosen.dir, c.expected);
        }
    }
}

// Each row gives a path, whether creation is allowed, and a phrase the problem must hold. Every
// problem must also name the path and mention --dir.
TEST(ApplicationDirectory, ProblemsSayWhatIsWrongAndWhatToDo) {
    TempDir d;
    d.write("plain", "x");
    struct Case {
        fs::path dir;
        bool create;
        const char* says;
    } cases[] = {
        {d / "plain", false, "is not a directory"},
        {d / "plain", true, "is not a directory"},
        {d / "missing", false, "does not exist"},
        {d / "plain" / "below", true, "could not be created"},
    };
    for (const Case& c : cases) {
        auto problem = CheckApplicationDirectory(c.dir, c.create);
        ASSERT_TRUE(problem) << c.dir;
        EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.dir.string()), std::string::npos) << *problem;
        EXPECT_NE(problem->find("--dir"), std::string::npos) << *problem;
    }
    // With create false, a missing directory is reported but never made.
    EXPECT_FALSE(d.exists("missing"));

    // The data folder is made, parents and all, on first start.
    EXPECT_FALSE(CheckApplicationDirectory(d / "share" / "gavlin", true));
    EXPECT_TRUE(fs::is_directory(d / "share" / "gavlin"));
    // An existing directory passes without create.
    EXPECT_FALSE(CheckApplicationDirectory(d.path(), false));
}

// The lambda's return code says which expectation failed: 1 for the unwritable report, 2 when the
// same directory is not accepted with the third argument false.
TEST(ApplicationDirectory, UnwritableDirectorySuggestsDir) {
    TempDir d;
    fs::create_directory(d / "site");
    gavlin::test::OpenForNobody(d / "site");
    fs::permissions(d / "site", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const int rc = gavlin::test::RunAsNobody([&] {
        auto problem = CheckApplicationDirectory(d / "site", false);
        if (!problem || problem->find("cannot be written") == std::string::npos ||
            problem->find("--dir") == std::string::npos)
            return 1;
        // The windows may still open on it, to look around.
        return CheckApplicationDirectory(d / "site", false, false) ? 2 : 0;
    });
    EXPECT_EQ(rc, 0);
}

// ProgramFile looks beside the given executable folder first, then in share/gavlin under that
// folder's parent.
TEST(ProgramFiles, BesideTheExecutableElseInTheInstalledShareFolder) {
    TempDir d;
    fs::create_directories(d / "build");
    fs::create_directories(d / "prefix" / "bin");
    fs::create_directories(d / "prefix" / "share" / "gavlin");
    d.write("build/gavlin.hlp", "help");
    d.write("prefix/share/gavlin/gavlin.hlp", "help");
    EXPECT_EQ(ProgramFile("gavlin.hlp", d / "build"), d / "build" / "gavlin.hlp");
    EXPECT_EQ(ProgramFile("gavlin.hlp", d / "prefix" / "bin"), d / "prefix" / "share" / "gavlin" / "gavlin.hlp");
    // Nowhere: the name beside the program, so the message names a real place.
    fs::create_directories(d / "elsewhere" / "bin");
    EXPECT_EQ(ProgramFile("gavlin.hlp", d / "elsewhere" / "bin"), d / "elsewhere" / "bin" / "gavlin.hlp");
}
