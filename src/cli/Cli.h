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
    std::string error;                         // for Action::UsageError
    bool quiet = false;                        // -q, --quiet
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();
std::string VersionText();
// The one line a usage error prints on standard error (exit status 2).
std::string UsageErrorLine(const std::string& error);

// Runs one headless command on dir after the start-up steps; returns the exit status.
// Status lines go to out, messages and errors to err, as ConsoleOptions says.
int RunCommand(const std::string& command, const std::filesystem::path& dir, std::ostream& out, std::ostream& err,
               const ConsoleOptions& console = {});

}  // namespace gavlin
