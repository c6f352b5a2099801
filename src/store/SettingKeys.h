#pragma once
// The keys of gavlin.ini that Gavlin knows, one table for every place that
// names them: `gavlin config show` and `config set`, and the windows. A key is
// written "section.key" (pop3.password-from); names compare without regard to
// ASCII case. The full values of long config.dat fields ([config.dat]) are not
// in the table: they belong to their record fields.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gavlin {

enum class SettingKind {
    Choice,   // one of the words in allowed, stored in lower case ("off|on": a switch, also yes/true/1, no/false/0)
    Text,     // any one-line text; blank removes the key
    Address,  // blank, or an http:// or https:// address; stored ending in "/"
};

struct SettingKey {
    const char* section;
    const char* key;
    SettingKind kind;
    const char* allowed;      // Choice: the words, separated by "|"; the first is the default
    const char* description;  // one line, for help texts
};

std::span<const SettingKey> KnownSettingKeys();

// The key named "section.key", or nullptr.
const SettingKey* FindSettingKey(std::string_view name);

std::string SettingName(const SettingKey& key);  // "pop3.password-from"

// What allowed values a key takes, for an error line: "record, keyring or command".
std::string AllowedValues(const SettingKey& key);

// The value as it is stored (a choice in lower case, an address with its
// trailing "/"; empty means the key is removed), or nullopt when the key does
// not take it.
std::optional<std::string> NormalSettingValue(const SettingKey& key, std::string_view value);

}  // namespace gavlin
