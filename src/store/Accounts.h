#pragma once
// Where the POP3, SMTP and FTP passwords come from, kept in gavlin.ini, one
// section an account ([pop3], [smtp], [ftp]):
//
//   password-from = record | keyring | command   (record when unset)
//   password-command = pass show mail/club       (its first output line is the password)
//   logon = password | oauth2                    (mail only: the secret is an OAuth2 bearer token)
//
// With keyring or command the record's password field stays blank, so that
// no password lies in config.dat in clear.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/Records.h"
#include "store/Settings.h"

namespace gavlin {

enum class Account { Pop3, Smtp, Ftp };
enum class PasswordFrom { Record, Keyring, Command };

class CredentialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AccountSettings {
    PasswordFrom from = PasswordFrom::Record;
    std::string command;
    bool oauth2 = false;
};

inline constexpr Account kAccounts[] = {Account::Pop3, Account::Smtp, Account::Ftp};

const char* AccountSection(Account account);  // "pop3", "smtp", "ftp"
const char* AccountTitle(Account account);    // "POP3", "SMTP", "FTP"
// The configuration record's field that holds the account's password.
std::string ConfigRecord::*AccountPasswordField(Account account);

// Throws CredentialError for a value it does not know, naming gavlin.ini and the key.
AccountSettings ReadAccountSettings(const Settings& settings, Account account);
// Writes the account's section; keys at their default are removed.
void WriteAccountSettings(Settings& settings, Account account, const AccountSettings& values);

struct Secret {
    std::string value;
    bool bearer = false;  // an OAuth2 token, not a password
};

// The secret of an account of the site in dir: recordPassword (trimmed) when
// it comes from the record, else the command's output or the keyring's entry.
// Throws CredentialError naming where it looked and why it found nothing.
Secret AccountSecret(const std::filesystem::path& dir, Account account, std::string_view recordPassword);

// The desktop keyring, where the program has one (the windows register it):
// read returns the entry or throws std::runtime_error with the keyring's
// reason; write stores one (an empty secret removes it); unavailable, when
// set, says why no keyring can be used at all just now (no desktop keyring
// running), so that a setting that needs it is refused before anything is saved.
struct Keyring {
    std::function<std::string(const std::string& key)> read;
    std::function<void(const std::string& key, const std::string& secret)> write;
    std::function<std::optional<std::string>()> unavailable;
};
void SetKeyring(Keyring keyring);
const Keyring* CurrentKeyring();  // nullptr when there is none
// The keyring entry of an account: one per site folder and account.
std::string KeyringKey(const std::filesystem::path& dir, Account account);
inline const char* const kKeyringService = "gavlin";

}  // namespace gavlin
