#pragma once
// The one settings model: every setting of a site, the fields of config.dat and
// the keys of gavlin.ini, in one table, and the only way anything writes them.
// The configuration window, `config show/set/check`, `theme install` and the
// start of a new site all load a model, set values by name and save it.
//
//   SettingsModel m = SettingsModel::Load(dir);
//   if (SetResult r = m.set("notices.receipts", "on"); r.refusal) ... r.refusal->text() ...
//   SaveOutcome o = m.save();   // config.dat and gavlin.ini as one journalled change
//
// A save writes only what was set on this model, onto the files as they are
// when it saves (the caller holds the site's lock): what another run changed
// meanwhile in other settings stays. When another run changed one of the same
// settings since Load, nothing is written and the outcome says Changed.
//
// A row of the table is a config.dat field (its full value is kept in the
// [config.dat] section of gavlin.ini when longer than the field) or a row of
// the gavlin.ini key table in SettingKeys.cpp; a new setting is one more row
// there.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"
#include "store/Records.h"
#include "store/SettingKeys.h"
#include "store/Settings.h"

namespace gavlin {

enum class SettingPlace {
    Record,  // a config.dat field; gavlin.ini [config.dat] holds its full value when longer than the field
    File,    // a gavlin.ini key ("section.key")
};

// One row of the table of every setting.
struct SettingInfo {
    std::string name;  // as `config show` prints it and `config set` takes it: "EmailAddress", "notices.receipts"
    SettingKind kind = SettingKind::Text;
    std::string allowed;       // Choice: the words, "|" between them ("Y|N" for the two option-button fields)
    std::string defaultValue;  // what Gavlin goes by when the setting is unset (a new record's value for a field)
    std::string description;   // one line, for help texts
    SettingPlace place = SettingPlace::File;
    bool secret = false;                         // a password: never printed or logged, only whether one is set
    bool reserved = false;                       // kept as stored; cannot be set
    int width = 0;                               // the config.dat field's width (0 for a gavlin.ini key)
    std::string section, key;                    // where gavlin.ini keeps it (for a field: its full value)
    std::string ConfigRecord::*field = nullptr;  // the record's member, for a config.dat field
    const SettingKey* row = nullptr;             // the key table's row, for a gavlin.ini key
};

// Every setting: the config.dat fields in record order, then the gavlin.ini keys in table order.
std::span<const SettingInfo> AllSettings();
// The setting of that name (without regard to ASCII case), or nullptr.
const SettingInfo* FindSetting(std::string_view name);
// What values a setting takes, for a message: "record, keyring or command", "Y or N".
std::string AllowedText(const SettingInfo& setting);
// The value as it is stored, or nullopt when the setting does not take it. A
// switch ("off|on") takes on/yes/true/1 and off/no/false/0, stored as "on" or "off".
std::optional<std::string> NormalValue(const SettingInfo& setting, std::string_view value);

struct SettingChange {
    std::string name;
    std::string before, after;  // full values, trimmed (a secret's too: print shown())
    bool secret = false;
    // The new value as a line may show it: a secret only as "(set)" or "(unset)".
    std::string shown() const;
};

// What set() did: a change (none when the setting already had that value) or a refusal.
struct SetResult {
    std::optional<SettingChange> change;
    std::optional<Failure> refusal;
    explicit operator bool() const { return !refusal; }
};

struct SaveOutcome {
    enum class Result {
        Saved,    // written, as one change of config.dat and gavlin.ini
        Nothing,  // nothing was set that differs from the files
        Changed,  // another run changed one of the same settings since Load: nothing written
        Failed,   // nothing written (or a committed save whose last steps the next command finishes): see failure
    };
    Result result = Result::Nothing;
    std::vector<SettingChange> written;         // Saved: what changed, in table order
    std::vector<std::string> keptInFull;        // the config.dat fields gavlin.ini now keeps in full
    std::vector<std::string> passwordsMoved;    // accounts ("POP3") whose password config.dat no longer holds
    std::vector<std::string> changedMeanwhile;  // Changed: the settings another run changed
    std::optional<Failure> failure;             // Changed and Failed
};

// What a save does when another run changed the settings since Load.
enum class Meanwhile {
    KeepOthers,  // writes unless one of the same settings was changed; the others' changes stay
    RefuseAny,   // writes nothing when any setting was changed (a window that shows them all)
};

class SettingsModel {
public:
    // The settings of the site in dir as stored: record 1 of config.dat (the
    // default record when the file is missing) with the full values gavlin.ini
    // keeps, and gavlin.ini. Throws FileError when a file cannot be read.
    static SettingsModel Load(const std::filesystem::path& dir);

    const std::filesystem::path& dir() const { return dir_; }

    // The value Gavlin goes by: a field's full value trimmed of trailing
    // blanks, a key's stored value, or the default when unset. Throws
    // std::invalid_argument for a name not in the table.
    std::string value(std::string_view name) const;
    // A gavlin.ini key as the file has it (nullopt when unset); a field's value.
    std::optional<std::string> stored(std::string_view name) const;
    // Whether a switch is on: "on", "yes", "true" or "1" in any case.
    bool on(std::string_view name) const;
    // The record with the full values and every change set so far (passwords not yet blanked).
    const ConfigRecord& record() const { return record_; }
    const Settings& file() const { return settings_; }
    // Why config.dat cannot be written over (it holds no whole record), or nullopt.
    const std::optional<Failure>& damage() const { return damage_; }

    // Sets a value (a field's text as typed: any length, trailing blanks
    // count for nothing; a blank key's value removes the key). Checks it
    // against the table and the other settings (a password command before
    // password-from command, no password in config.dat while it comes from
    // elsewhere, the keyring only where one can be reached).
    SetResult set(std::string_view name, std::string_view value);
    // The changes set so far, in the order set.
    const std::vector<SettingChange>& changes() const { return changes_; }

    // Writes the changes onto config.dat and gavlin.ini as they are now, as
    // one journalled change: after a crash, an I/O error or a full disk the
    // site holds either the old settings or the new, never a mix. Passwords
    // that come from the keyring go there first. The caller holds the lock.
    // After Saved the model holds the settings as stored.
    SaveOutcome save(Meanwhile meanwhile = Meanwhile::KeepOthers);
    // Whether config.dat was missing when the model was loaded (the record is then the default one).
    bool recordMissing() const { return recordMissing_; }

private:
    SettingsModel() = default;
    std::filesystem::path dir_;
    ConfigRecord record_;  // with full values and the changes
    ConfigRecord loaded_;  // with full values, as Load read it
    Settings settings_;    // with the changes
    Settings loadedFile_;  // as Load read it
    bool recordMissing_ = false;
    std::optional<Failure> damage_;
    std::vector<SettingChange> changes_;
};

// The lines a save leaves (on the console and in gavlin.log), the same for a
// command and a window: "EmailAddress = shop@example.org", a note where
// gavlin.ini keeps a value in full, one line for each password no longer in
// config.dat. A secret shows only as "(set)" or "(unset)".
std::vector<std::string> SaveLines(const SaveOutcome& outcome);
// Its summary: "config set: EmailAddress, notices.receipts".
std::string SaveSummary(const SaveOutcome& outcome);

}  // namespace gavlin
