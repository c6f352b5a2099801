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
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/FullValues.h"
#include "store/RecordFile.h"
#include "store/SettingKeys.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

bool IsPassword(const std::string& field) {
    return field.find("Password") != std::string::npos;
}

// Every setting by name, one a line: the configuration record's fields (full
// values where the settings file keeps them), then the settings file's known
// keys, set or not. A password is never printed, only whether one is there.
int Show(const CliContext& c) {
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        for (const auto& f : ConfigRecord::Fields) {
            const std::string value = Trim(config.*(f.member));
            c.out << f.name << " = " << (IsPassword(f.name) ? (value.empty() ? "(unset)" : "(set)") : value) << '\n';
        }
        const Settings settings = Settings::Load(c.dir);
        // Where a password comes from, never the password itself.
        // A key not in the file is listed too, with the value Gavlin goes by.
        for (const SettingKey& k : KnownSettingKeys()) {
            if (const auto value = settings.get(k.section, k.key)) {
                c.out << SettingName(k) << " = " << *value << '\n';
                continue;
            }
            const std::string allowed = k.kind == SettingKind::Choice ? k.allowed : "";
            c.out << SettingName(k) << " = " << allowed.substr(0, allowed.find('|')) << "   (not set; the default)\n";
        }
        // A misspelt key in a known section does nothing: say so rather than hide it.
        std::string section;
        for (const SettingKey& k : KnownSettingKeys()) {
            if (section == k.section) continue;
            section = k.section;
            for (const std::string& key : settings.keys(section))
                if (!FindSettingKey(section + '.' + key))
                    c.out << section << '.' << key << " = " << settings.value(section, key)
                          << "   (not a setting Gavlin knows; ignored)\n";
        }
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

// Where the account's password comes from as the file says it ("record" when
// unset); a value the accounts code would refuse is returned as it is, so that
// it blocks nothing here and 'config check' names it.
std::string PasswordSource(const Settings& settings, Account account) {
    return LowerAscii(settings.value(AccountSection(account), "password-from", "record"));
}

// The record as the configuration window's Save writes it, and the settings
// beside it: passwords that live elsewhere blanked, long values kept in full
// in the settings file and cut in the record.
// Returns the names of the fields kept in full.
std::vector<std::string> PrepareSave(Settings& settings, ConfigRecord& config) {
    for (Account a : kAccounts) {
        const std::string from = PasswordSource(settings, a);
        if (from == "keyring" || from == "command") (config.*AccountPasswordField(a)).clear();
    }
    return KeepFullValues(settings, config);
}

// The file's bytes with record 1 replaced; records after it (and a damaged
// tail) stay as they are.
std::string WithFirstRecord(const std::string& old, const std::string& record) {
    if (old.size() <= record.size()) return record;
    return record + old.substr(record.size());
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
    const FieldSpec<ConfigRecord>* field = nullptr;
    for (const auto& f : ConfigRecord::Fields)
        if (SameKey(f.name, name)) field = &f;
    const SettingKey* key = field ? nullptr : FindSettingKey(name);
    if (field && std::string(field->name).rfind("Reserved", 0) == 0)
        return SetUsage(c, std::string(field->name) + " is reserved: it is kept as stored and cannot be set.");
    if (!field && !key)
        return SetUsage(c, "there is no setting '" + name +
                               "'; the names are those 'gavlin config show' prints (such as EmailAddress or "
                               "pop3.password-from).");
    const std::string shownName = field ? std::string(field->name) : SettingName(*key);
    const bool password = field && IsPassword(field->name);

    if (value == "-") {
        // From standard input, so that a password appears neither in ps nor in the shell's history.
        const std::optional<std::string> line =
            c.in ? ReadLine(*c.in) : ReadStandardInput(shownName, /*hidden=*/password);
        if (!line) return SetUsage(c, "no value for " + shownName + " on standard input.");
        value = *line;
    }
    value = FromTerminalText(value, ConsoleOptions::FromProcess(false).charset);
    for (char ch : value)
        if (static_cast<unsigned char>(ch) < 32 || ch == 127)
            return SetUsage(c, "the value of " + shownName +
                                   " holds a control character (a line break or tab); a setting is one line.");

    try {
        const auto file = RecordPath<ConfigRecord>(c.dir);
        const std::string oldBytes = ReadWholeFile(file);
        // A record cut short is not written over with the defaults: what is left of it may still be wanted.
        if (oldBytes.size() < static_cast<std::size_t>(ConfigRecord::Length)) {
            c.err << "gavlin: config set: " << file.string() << " holds no whole record (" << oldBytes.size()
                  << " bytes); nothing was changed. Move it aside, and Gavlin makes a default one.\n";
            return 1;
        }
        Settings settings = Settings::Load(c.dir);
        const std::string oldSettings = settings.text();
        ConfigRecord config = DecodeRecord<ConfigRecord>(std::string_view(oldBytes).substr(0, ConfigRecord::Length));
        ApplyFullValues(settings, config);

        std::string shownValue;
        bool touchesRecord = true;
        if (field) {
            const std::string member = field->name;
            if (member == "CommercialMode" || member == "AutoValidate") {
                // The window's pair of option buttons: Y or N, nothing else.
                const std::string yn = UpperAscii(Trim(value));
                if (yn != "Y" && yn != "N") return SetUsage(c, member + " takes Y or N, not \"" + value + "\".");
                value = yn;
            }
            if (password) {
                for (Account a : kAccounts) {
                    if (AccountPasswordField(a) != field->member) continue;
                    const std::string from = PasswordSource(settings, a);
                    if (from == "keyring" || from == "command")
                        return SetUsage(c, member + " is not kept in config.dat while " + AccountSection(a) +
                                               ".password-from is " + from + "; set " + AccountSection(a) +
                                               ".password-from to record first.");
                }
            }
            config.*(field->member) = value;
            shownValue = password ? (Trim(value).empty() ? "(unset)" : "(set)") : Trim(value);
        } else {
            const auto normal = NormalSettingValue(*key, value);
            if (!normal)
                return SetUsage(c, shownName + " takes " + AllowedValues(*key) + ", not \"" + Trim(value) + "\".");
            const std::string section = key->section;
            const std::string k = key->key;
            const Account* owner = std::find_if(std::begin(kAccounts), std::end(kAccounts),
                                                [&](Account a) { return section == AccountSection(a); });
            const bool account = owner != std::end(kAccounts);
            touchesRecord = account;
            if (account && k == "password-from") {
                if (*normal == "keyring")
                    return SetUsage(c, shownName +
                                           " keyring is chosen in the configuration window (Passwords page), "
                                           "which keeps the password in the desktop keyring; here it takes record "
                                           "or command.");
                if (*normal == "command" && Trim(settings.value(section, "password-command")).empty())
                    return SetUsage(
                        c, shownName + " command needs a command: set " + section + ".password-command first.");
            }
            if (account && k == "password-command" && normal->empty() && PasswordSource(settings, *owner) == "command")
                return SetUsage(c, shownName + " cannot be blank while " + section + ".password-from is command.");
            if (normal->empty())
                settings.erase(section, k);
            else
                settings.set(section, k, *normal);
            shownValue = *normal;
        }

        std::string newBytes = oldBytes;
        std::vector<std::string> keptInFull;
        std::vector<std::string> blanked;
        if (touchesRecord) {
            const ConfigRecord before = config;
            keptInFull = PrepareSave(settings, config);
            for (Account a : kAccounts) {
                const auto held = AccountPasswordField(a);
                if (!Trim(before.*held).empty() && Trim(config.*held).empty() && (!field || held != field->member))
                    blanked.emplace_back(AccountTitle(a));
            }
            newBytes = WithFirstRecord(oldBytes, EncodeRecord(config));
        }
        // The settings file first, as the window writes it: a full value only
        // counts while the record starts alike, so a record not yet written
        // leaves nothing wrong.
        if (settings.text() != oldSettings) settings.save(c.dir);
        if (newBytes != oldBytes) ReplaceFileAtomically(file, TemporaryCopyPath(file), newBytes);

        c.info() << shownName << " = " << shownValue;
        if (field && std::find(keptInFull.begin(), keptInFull.end(), shownName) != keptInFull.end())
            c.info() << "   (config.dat holds its first " << field->width << " characters, " << kSettingsFileName
                     << " the whole value)";
        c.info() << '\n';
        for (const std::string& account : blanked)
            c.info() << "The " << account << " password is no longer kept in config.dat.\n";
        c.info() << std::flush;
        c.summarize("config set: " + shownName);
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
