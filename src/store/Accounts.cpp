/*
 * Maps each account to its settings section, its title and its ConfigRecord password field. Reads
 * and writes that section's password-from, password-command and logon keys. Resolves an account's
 * secret from the record, a command or the desktop keyring. The keyring and a keyring-availability
 * check are process-wide, held in function-local statics that SetKeyring and SetKeyringCheck fill.
 * Failures reach callers as CredentialError, whose message names the settings file and section.
 */
#include "store/Accounts.h"

#include <optional>

#include "platform/PasswordCommand.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Empty until SetKeyring is called; CurrentKeyring then returns nullptr.
std::optional<Keyring>& TheKeyring() {
    static std::optional<Keyring> k;
    return k;
}

}  // namespace

// Ftp breaks out to the return after the switch, so any value that is not Pop3 or Smtp also yields
// the FTP answer. AccountPasswordField and AccountTitle work the same way.
const char* AccountSection(Account account) {
    switch (account) {
        case Account::Pop3:
            return "pop3";
        case Account::Smtp:
            return "smtp";
        case Account::Ftp:
            break;
    }
    return "ftp";
}

std::string ConfigRecord::*AccountPasswordField(Account account) {
    switch (account) {
        case Account::Pop3:
            return &ConfigRecord::EmailPop3Password;
        case Account::Smtp:
            return &ConfigRecord::EmailSMTPPassword;
        case Account::Ftp:
            break;
    }
    return &ConfigRecord::FTPLogonPassword;
}

const char* AccountTitle(Account account) {
    switch (account) {
        case Account::Pop3:
            return "POP3";
        case Account::Smtp:
            return "SMTP";
        case Account::Ftp:
            break;
    }
    return "FTP";
}

AccountSettings ReadAccountSettings(const Settings& settings, Account account) {
    const char* section = AccountSection(account);
    // Builds the message naming the settings file, the section, the key, the value found and the
    // values allowed.
    auto bad = [&](const char* key, const std::string& value, const char* allowed) {
        return CredentialError(std::string(kSettingsFileName) + ": [" + section + "] " + key + " is \"" + value +
                               "\"; it must be " + allowed + ".");
    };
    AccountSettings a;
    // Lowercased, so "Keyring" is accepted. A missing key means record.
    const std::string from = LowerAscii(settings.value(section, "password-from", "record"));
    if (from == "record")
        a.from = PasswordFrom::Record;
    else if (from == "keyring")
        a.from = PasswordFrom::Keyring;
    else if (from == "command")
        a.from = PasswordFrom::Command;
    else
        throw bad("password-from", from, "record, keyring or command");
    // Read whatever password-from says, so it survives a round trip through WriteAccountSettings.
    a.command = settings.value(section, "password-command");
    const std::string logon = LowerAscii(settings.value(section, "logon", "password"));
    if (logon == "oauth2")
        a.oauth2 = true;
    else if (logon != "password")
        throw bad("logon", logon, "password or oauth2");
    return a;
}

void WriteAccountSettings(Settings& settings, Account account, const AccountSettings& values) {
    const char* section = AccountSection(account);
    // Default values are erased rather than written, so the section keeps only keys that differ
    // from what ReadAccountSettings assumes.
    if (values.from == PasswordFrom::Record)
        settings.erase(section, "password-from");
    else
        settings.set(section, "password-from", values.from == PasswordFrom::Keyring ? "keyring" : "command");
    if (values.command.empty())
        settings.erase(section, "password-command");
    else
        settings.set(section, "password-command", values.command);
    if (values.oauth2)
        settings.set(section, "logon", "oauth2");
    else
        settings.erase(section, "logon");
}

Secret AccountSecret(const std::filesystem::path& dir, Account account, std::string_view recordPassword) {
    const AccountSettings a = ReadAccountSettings(Settings::Load(dir), account);
    Secret s;
    // Only mail accounts can use a bearer token; logon = oauth2 in the FTP section is ignored.
    s.bearer = a.oauth2 && account != Account::Ftp;
    const std::string what = std::string("The ") + AccountTitle(account) + (s.bearer ? " token" : " password");
    switch (a.from) {
        case PasswordFrom::Record:
            s.value = Trim(recordPassword);
            break;
        case PasswordFrom::Command:
            // A blank or whitespace-only command is refused before anything is run.
            if (Trim(a.command).empty())
                throw CredentialError(what + " is to come from a command, but " + kSettingsFileName + " sets no [" +
                                      AccountSection(account) + "] password-command.");
            try {
                s.value = RunPasswordCommand(a.command);
            } catch (const PasswordCommandError& e) {
                throw CredentialError(what + " could not be read: " + e.what());
            }
            break;
        case PasswordFrom::Keyring: {
            const Keyring* k = CurrentKeyring();
            // Refused when no keyring is registered or it has no read function.
            if (!k || !k->read)
                throw CredentialError(what +
                                      " is to come from the desktop keyring, which only Gavlin's windows open; " +
                                      "for the command line (a scheduled round) set [" + AccountSection(account) +
                                      "] password-from = command in " + kSettingsFileName + ".");
            try {
                s.value = k->read(KeyringKey(dir, account));
            } catch (const std::exception& e) {
                throw CredentialError(what + " could not be read from the desktop keyring: " + e.what());
            }
            break;
        }
    }
    return s;
}

std::function<std::optional<std::string>()>& TheKeyringCheck() {
    static std::function<std::optional<std::string>()> check;
    return check;
}

void SetKeyringCheck(std::function<std::optional<std::string>()> unavailable) {
    TheKeyringCheck() = std::move(unavailable);
}

std::optional<std::string> KeyringUnavailable() {
    // No check set gives nullopt, the same answer as a keyring that is available.
    return TheKeyringCheck() ? TheKeyringCheck()() : std::nullopt;
}

void SetKeyring(Keyring keyring) {
    TheKeyring() = std::move(keyring);
}

const Keyring* CurrentKeyring() {
    return TheKeyring() ? &*TheKeyring() : nullptr;
}

std::string KeyringKey(const std::filesystem::path& dir, Account account) {
    std::error_code ec;
    // absolute can fail, in which case dir is used as given. Otherwise lexically_normal makes two
    // spellings of one folder share an entry; for example, "/srv/x/../site" with POP3 gives
    // "/srv/site pop3".
    auto abs = std::filesystem::absolute(dir, ec);
    return (ec ? dir : abs.lexically_normal()).string() + " " + AccountSection(account);
}

}  // namespace gavlin
