#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleText.h"

namespace gavlin {

struct CommandLine {
    enum class Action { Gui, Help, Version, Command, UsageError } action = Action::Gui;
    std::optional<std::filesystem::path> dir;  // --dir DIR
    std::string command;                       // for Action::Command
    double waitSeconds = 0;                    // --wait SECONDS: how long to wait for a busy directory
    std::vector<std::string> commandOptions;   // options the command takes (upload --changed)
    std::string error;                         // for Action::UsageError
    bool quiet = false;                        // -q, --quiet
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();
std::string VersionText();
// The one line a usage error prints on standard error (exit status 2).
std::string UsageErrorLine(const std::string& error);

// Runs one headless command on dir after the start-up steps; returns the exit status.
// How a command runs: its console, its own options (upload --changed) and how
// long to wait for a busy directory (--wait).
struct RunOptions {
    ConsoleOptions console;
    std::vector<std::string> commandOptions;
    double waitSeconds = 0;
    std::istream* in = nullptr;  // what a command reads (config set NAME -); standard input when null
};

// Status lines go to out, messages and errors to err, as the console options
// say. Every command that reads or writes records first takes the directory's
// lock (waiting up to waitSeconds for it); a busy directory ends it with 75.
int RunCommand(const std::string& command, const std::filesystem::path& dir, std::ostream& out, std::ostream& err,
               const RunOptions& run = {});

// Exit status when another process holds the directory (EX_TEMPFAIL).
inline constexpr int kExitBusy = 75;

}  // namespace gavlin
