#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace gavlin {

struct CommandLine {
    enum class Action { Gui, Help, Command, UsageError } action = Action::Gui;
    std::optional<std::filesystem::path> dir;  // --dir DIR
    std::string command;                       // for Action::Command
    double waitSeconds = 0;                    // --wait SECONDS: how long to wait for a busy directory
    std::vector<std::string> commandOptions;   // options the command takes (upload --changed)
    std::string error;                         // for Action::UsageError
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

// Runs one headless command on dir after the start-up steps; returns the exit status.
// Every command that reads or writes records first takes the directory's
// lock (waiting up to waitSeconds for it); a busy directory ends it with 75.
int RunCommand(const std::string& command, const std::filesystem::path& dir, std::ostream& out, std::ostream& err,
               const std::vector<std::string>& options = {}, double waitSeconds = 0);

// Exit status when another process holds the directory (EX_TEMPFAIL).
inline constexpr int kExitBusy = 75;

}  // namespace gavlin
