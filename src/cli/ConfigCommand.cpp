// gavlin config show | check | set NAME VALUE
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleText.h"
#include "cli/SettingsCheck.h"
#include "platform/FileError.h"
#include "store/SettingsModel.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Every setting by name, one a line: the configuration record's fields (full
// values where the settings file keeps them), then the settings file's known
// keys, set or not. A password is never printed, only whether one is there.
int Show(const CliContext& c) {
    try {
        const SettingsModel model = SettingsModel::Load(c.dir);
        for (const SettingInfo& s : AllSettings()) {
            if (s.place == SettingPlace::Record) {
                const std::string value = Trim(model.value(s.name));
                c.out << s.name << " = " << (s.secret ? (value.empty() ? "(unset)" : "(set)") : value) << '\n';
            } else if (const auto value = model.stored(s.name)) {
                // Where a password comes from, never the password itself.
                c.out << s.name << " = " << *value << '\n';
            } else {
                // A key not in the file is listed too, with the value Gavlin goes by.
                c.out << s.name << " = " << s.defaultValue << "   (not set; the default)\n";
            }
        }
        // A misspelt key in a known section does nothing: say so rather than hide it.
        std::vector<std::string> sections;
        for (const SettingInfo& s : AllSettings())
            if (s.place == SettingPlace::File &&
                std::find(sections.begin(), sections.end(), s.section) == sections.end())
                sections.push_back(s.section);
        for (const std::string& section : sections)
            for (const std::string& key : model.file().keys(section))
                if (!FindSetting(section + '.' + key))
                    c.out << section << '.' << key << " = " << model.file().value(section, key)
                          << "   (not a setting Gavlin knows; ignored)\n";
        c.out << std::flush;
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    return 0;
}

int SetUsage(const CliContext& c, const std::string& text) {
    c.err << "gavlin: config set: " << text << '\n' << std::flush;
    return 2;
}

std::optional<std::string> ReadLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The process's standard input. On a terminal it asks for the value, and a
// password is typed without being shown.
std::optional<std::string> ReadStandardInput(const std::string& name, bool hidden) {
    if (!::isatty(STDIN_FILENO)) return ReadLine(std::cin);
    std::cerr << name << ": " << std::flush;
    termios saved{};
    const bool quiet = hidden && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    auto line = ReadLine(std::cin);
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n' << std::flush;  // the Enter that was not echoed
    }
    return line;
}

int Set(const CliContext& c, const std::string& name, std::string value) {
    const SettingInfo* setting = FindSetting(name);
    if (setting && !setting->reserved && value == "-") {
        // From standard input, so that a password appears neither in ps nor in the shell's history.
        const std::optional<std::string> line =
            c.in ? ReadLine(*c.in) : ReadStandardInput(setting->name, /*hidden=*/setting->secret);
        if (!line) return SetUsage(c, "no value for " + setting->name + " on standard input.");
        value = *line;
    }
    value = FromTerminalText(value, ConsoleOptions::FromProcess(false).charset);
    try {
        SettingsModel model = SettingsModel::Load(c.dir);
        const SetResult set = model.set(name, value);
        if (set.refusal) return SetUsage(c, set.refusal->text());
        // A record cut short is not written over with the defaults: what is left of it may still be wanted.
        if (model.damage()) {
            c.err << "gavlin: config set: " << model.damage()->text() << '\n' << std::flush;
            return 1;
        }
        const SaveOutcome saved = model.save();
        if (saved.failure) {
            c.err << saved.failure->text() << '\n' << std::flush;
            return 1;
        }
        std::vector<std::string> lines = SaveLines(saved);
        if (saved.written.empty()) {
            // Already so: the line still says what the setting is.
            const std::string now = Trim(model.value(setting->name));
            lines.insert(lines.begin(),
                         setting->name + " = " + (setting->secret ? (now.empty() ? "(unset)" : "(set)") : now));
        }
        for (const std::string& line : lines) c.info() << line << '\n';
        c.info() << std::flush;
        c.summarize("config set: " + setting->name);
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int CmdConfig(const CliContext& c) {
    const auto& o = c.options;
    const std::string verb = o.empty() ? std::string() : o[0];
    if (verb == "set") {
        if (o.size() != 3)
            return SetUsage(c, "needs a NAME and a VALUE (VALUE - reads it from standard input). Try 'gavlin --help'.");
        return Set(c, o[1], o[2]);
    }
    if ((verb != "show" && verb != "check") || o.size() != 1) {
        c.err << "gavlin: config needs what to do: config show, config check or config set NAME VALUE. Try 'gavlin "
                 "--help'.\n";
        return 2;
    }
    if (verb == "show") return Show(c);
    return RunConfigCheck(c);
}

int RunConfigCheck(const CliContext& c) {
    int rc = 0;
    for (const ServerCheck& s : CheckSettings(c.dir)) {
        if (s.outcome == ServerCheck::Outcome::Fails) {
            c.err << s.line << '\n' << std::flush;
            rc = 1;
        } else {
            c.out << s.line << '\n' << std::flush;
        }
    }
    // What is amiss with the site is a warning: the servers decide the status,
    // so that a script that checks them is not stopped by a missing category.
    for (const std::string& w : SiteWarnings(c.dir)) c.err << "Warning: " << w << '\n' << std::flush;
    return rc;
}

}  // namespace gavlin
