// gavlin config show | check
#include <ostream>
#include <string>

#include "cli/Commands.h"
#include "cli/SettingsCheck.h"
#include "platform/FileError.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

bool IsPassword(const std::string& field) {
    return field.find("Password") != std::string::npos;
}

// Every setting by name, one a line: the configuration record's fields (full
// values where the settings file keeps them), then the settings file's own
// keys. A password is never printed, only whether one is there.
int Show(const CliContext& c) {
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        for (const auto& f : ConfigRecord::Fields) {
            const std::string value = Trim(config.*(f.member));
            c.out << f.name << " = " << (IsPassword(f.name) ? (value.empty() ? "(unset)" : "(set)") : value) << '\n';
        }
        const Settings settings = Settings::Load(c.dir);
        for (Account a : {Account::Pop3, Account::Smtp, Account::Ftp}) {
            const char* section = AccountSection(a);
            for (const std::string& key : settings.keys(section)) {
                // Where a password comes from, never the password itself.
                c.out << section << '.' << key << " = " << settings.value(section, key) << '\n';
            }
        }
        c.out << std::flush;
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int CmdConfig(const CliContext& c) {
    bool check = false;
    for (const auto& o : c.options) {
        if (o == "show") return Show(c);
        if (o == "check") check = true;
    }
    if (!check) {
        c.err << "gavlin: config needs what to do: config show or config check. Try 'gavlin --help'.\n";
        return 2;
    }
    int rc = 0;
    for (const ServerCheck& s : CheckSettings(c.dir)) {
        if (s.outcome == ServerCheck::Outcome::Fails) {
            c.err << s.line << '\n' << std::flush;
            rc = 1;
        } else {
            c.out << s.line << '\n' << std::flush;
        }
    }
    return rc;
}

}  // namespace gavlin
