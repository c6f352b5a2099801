/*
 * Presents config.dat's fields and gavlin.ini's known keys as one table of named settings, and
 * lets a caller change and save them together. Load reads both files into a working copy (record_,
 * settings_) and an untouched copy (loaded_, loadedFile_). set checks one value, applies it to the
 * working copy and records a SettingChange. save re-reads the files, stops if another run changed
 * them meanwhile, and replays the changes onto the current files. It moves passwords to the
 * keyring or out of the record as their sources require, then writes through a Journal. A
 * successful save makes the saved state the new loaded state.
 */
#include "store/SettingsModel.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "store/Accounts.h"
#include "store/FullValues.h"
#include "store/Journal.h"
#include "store/NoticeSettings.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// What the configuration window calls each field; the table's description.
const char* FieldDescription(std::string_view field) {
    // Keyed by the names in ConfigRecord::Fields; a name not listed gets an empty description.
    static const std::pair<const char*, const char*> kCaptions[] = {
        {"Reserved1", "reserved; kept as stored"},
        {"Reserved2", "reserved; kept as stored"},
        {"CommercialMode", "Mode Type: Y commercial, N non-commercial"},
        {"AutoValidate", "Validation: Y automatic, N manual"},
        {"FTPLogonName", "FTP Logon Name"},
        {"FTPLogonPassword", "FTP Logon Password"},
        {"FTPHostName", "FTP Host Name"},
        {"FTPUploadDirectory", "FTP Upload Directory"},
        {"EmailAddress", "EMAIL Address: the site's address, where the forms are mailed"},
        {"EmailUserName", "EMAIL UserName"},
        {"EmailPop3HostName", "EMAIL POP3 HostName"},
        {"EmailPop3UserName", "EMAIL POP3 UserName"},
        {"EmailPop3Password", "EMAIL POP3 Password"},
        {"EmailSMTPHostName", "EMAIL SMTP HostName"},
        {"EmailSMTPUserName", "EMAIL SMTP UserName"},
        {"EmailSMTPPassword", "EMAIL SMTP Password"},
        {"MainMenuHeader", "Main Menu Header: template file"},
        {"MainMenuFooter", "Main Menu Footer: template file"},
        {"RegistrationHeader", "Registration Header: template file"},
        {"RegistrationFooter", "Registration Footer: template file"},
        {"ItemsHeader", "Items Header: template file"},
        {"ItemsFooter", "Items Footer: template file"},
    };
    for (const auto& [name, caption] : kCaptions)
        if (field == name) return caption;
    return "";
}

// Rows come in two runs: the 22 config.dat fields in record order, then every SettingKey in table
// order. Field rows are Text except the two Y/N flags. They are secret when the name contains
// "Password", reserved when it starts with "Reserved", and keep their width and member pointer.
// Key rows point back to their SettingKey through row.
std::vector<SettingInfo> MakeTable() {
    std::vector<SettingInfo> rows;
    const ConfigRecord defaults = DefaultConfigRecord();
    for (const auto& f : ConfigRecord::Fields) {
        SettingInfo s;
        s.name = f.name;
        const bool flag = s.name == "CommercialMode" || s.name == "AutoValidate";
        s.kind = flag ? SettingKind::Choice : SettingKind::Text;
        s.allowed = flag ? "Y|N" : "";
        s.defaultValue = TrimRight(defaults.*(f.member));
        s.description = FieldDescription(f.name);
        s.place = SettingPlace::Record;
        s.secret = s.name.find("Password") != std::string::npos;
        s.reserved = s.name.rfind("Reserved", 0) == 0;
        s.width = f.width;
        s.section = kFullValuesSection;
        s.key = f.name;
        s.field = f.member;
        rows.push_back(std::move(s));
    }
    for (const SettingKey& k : KnownSettingKeys()) {
        SettingInfo s;
        s.name = SettingName(k);
        s.kind = k.kind;
        s.allowed = k.allowed;
        // A Choice defaults to its first word: "record|keyring|command" gives "record" and
        // "off|on" gives "off"; other kinds default to empty.
        s.defaultValue = k.kind == SettingKind::Choice ? s.allowed.substr(0, s.allowed.find('|')) : "";
        s.description = k.description;
        s.section = k.section;
        s.key = k.key;
        s.row = &k;
        rows.push_back(std::move(s));
    }
    return rows;
}

const SettingInfo& Info(std::string_view name) {
    const SettingInfo* s = FindSetting(name);
    // Only for names already known to be in the table; an unknown name throws.
    if (!s) throw std::invalid_argument("no setting " + std::string(name));
    return *s;
}

// A field's value as the record and gavlin.ini keep it: cut or padded to its
// width, or, when longer, trimmed and whole (KeepFullValues' rule).
std::string FieldForm(std::string_view value, int width) {
    const auto w = static_cast<std::size_t>(width);
    // At width 10, "abc" becomes "abc" plus seven blanks, and "abcdefghij  " becomes "abcdefghij".
    // A 12-character value exceeds the width even after trimming, so it is returned whole,
    // trimmed.
    if (TrimRight(value).size() > w) return Trim(value);
    return FitField(value, w);
}

std::string FieldValue(const ConfigRecord& r, const SettingInfo& s) {
    return FieldForm(r.*(s.field), s.width);
}

std::optional<Account> AccountOfSection(std::string_view section) {
    for (Account a : kAccounts)
        if (section == AccountSection(a)) return a;
    return std::nullopt;
}

std::optional<Account> AccountOfPasswordField(std::string ConfigRecord::*field) {
    for (Account a : kAccounts)
        if (AccountPasswordField(a) == field) return a;
    return std::nullopt;
}

// An unset or blank password-from counts as "record", and the result is lowered so "Keyring"
// compares equal to "keyring".
std::string PasswordSource(const Settings& settings, Account a) {
    return LowerAscii(settings.value(AccountSection(a), "password-from", "record"));
}

std::string SetName(const SettingInfo& s, const char* key) {
    return s.section + "." + key;
}

// Why a password cannot go to the desktop keyring now, as a refusal; nullopt when it can.
std::optional<Failure> KeyringRefusal(Account a) {
    // Refuses when there is no keyring or it cannot write, and when the keyring reports a reason
    // through unavailable. A nullopt here guarantees that k and k->write exist.
    const Keyring* k = CurrentKeyring();
    const std::string title = AccountTitle(a);
    if (!k || !k->write)
        return Failure{std::string(AccountSection(a)) +
                           ".password-from keyring is chosen in the configuration window (Passwords page), which "
                           "keeps the password in the desktop keyring; here it takes record or command",
                       {},
                       {}};
    if (k->unavailable)
        if (const auto why = k->unavailable())
            return Failure{"The " + title + " password cannot be kept in the desktop keyring", *why,
                           "Choose \"Stored in config.dat\" or \"Output of a command\" for it on the Passwords page "
                           "(" +
                               std::string(AccountSection(a)) + ".password-from record or command)."};
    return std::nullopt;
}

Failure Refused(std::string what) {
    return Failure{std::move(what), {}, {}};
}

// The file's bytes with record 1 replaced; records after it (and a damaged tail) stay as they are.
std::string WithFirstRecord(const std::string& old, const std::string& record) {
    // When the old file is no longer than one record, the new record stands alone; otherwise every
    // byte after the first record is appended unchanged.
    if (old.size() <= record.size()) return record;
    return record + old.substr(record.size());
}

struct Stored {
    std::optional<std::string> bytes;  // config.dat, none when missing
    ConfigRecord record;               // with the full values
    Settings settings;
    std::optional<Failure> damage;
};

Stored ReadStored(const std::filesystem::path& dir) {
    Stored s;
    const auto file = RecordPath<ConfigRecord>(dir);
    s.settings = Settings::Load(dir);
    if (FileExists(file)) s.bytes = ReadWholeFile(file);
    // A file shorter than one record is reported as damage and read as the default record, so the
    // model still loads; save then refuses any change while the damage remains.
    if (s.bytes && s.bytes->size() < static_cast<std::size_t>(ConfigRecord::Length)) {
        s.damage = Failure{file.string() + " holds no whole record (" + std::to_string(s.bytes->size()) +
                               " bytes); nothing was changed",
                           {},
                           "Move it aside, and Gavlin makes a default one."};
        s.record = DefaultConfigRecord();
    } else if (s.bytes) {
        s.record = DecodeRecord<ConfigRecord>(std::string_view(*s.bytes).substr(0, ConfigRecord::Length));
    } else {
        s.record = DefaultConfigRecord();
    }
    // Run on every read, so record fields in loaded_, record_ and a fresh re-read compare in the
    // same form.
    ApplyFullValues(s.settings, s.record);
    return s;
}

// The value of a setting in a stored state, for comparing two states.
std::optional<std::string> StateValue(const ConfigRecord& r, const Settings& settings, const SettingInfo& s) {
    // Record settings compare in FieldForm, so padding alone is no difference. Key settings
    // compare as optionals, so unset differs from every value.
    if (s.place == SettingPlace::Record) return FieldValue(r, s);
    return settings.get(s.section, s.key);
}

}  // namespace

std::span<const SettingInfo> AllSettings() {
    // Built once on first use; the pointers from FindSetting and the row pointers into the
    // SettingKey table stay valid afterwards.
    static const std::vector<SettingInfo> table = MakeTable();
    return table;
}

const SettingInfo* FindSetting(std::string_view name) {
    // Case and surrounding blanks are ignored: " emailaddress " finds EmailAddress.
    const std::string wanted = LowerAscii(TrimView(name));
    for (const SettingInfo& s : AllSettings())
        if (LowerAscii(s.name) == wanted) return &s;
    return nullptr;
}

std::string AllowedText(const SettingInfo& s) {
    if (s.row) return AllowedValues(*s.row);
    if (s.kind == SettingKind::Choice) return "Y or N";
    return "any text (config.dat holds its first " + std::to_string(s.width) + " characters)";
}

std::optional<std::string> NormalValue(const SettingInfo& s, std::string_view value) {
    if (s.row) return NormalSettingValue(*s.row, value);
    // A Y/N flag takes either case and surrounding blanks and is stored upper case: " y " becomes
    // "Y".
    if (s.kind == SettingKind::Choice) {
        const std::string yn = UpperAscii(Trim(value));
        if (yn != "Y" && yn != "N") return std::nullopt;
        return yn;
    }
    // Other record fields keep the value as given; the width applies only when the record is
    // encoded.
    return std::string(value);
}

std::string SettingChange::shown() const {
    // A secret shows only whether it is set, never its text.
    if (secret) return Trim(after).empty() ? "(unset)" : "(set)";
    return after;
}

SettingsModel SettingsModel::Load(const std::filesystem::path& dir) {
    SettingsModel m;
    m.dir_ = dir;
    Stored s = ReadStored(dir);
    // Working and loaded copies start equal. set changes only the working ones, and save compares
    // the loaded ones with the files on disk.
    m.record_ = m.loaded_ = s.record;
    m.settings_ = m.loadedFile_ = s.settings;
    m.recordMissing_ = !s.bytes;
    m.damage_ = s.damage;
    return m;
}

std::string SettingsModel::value(std::string_view name) const {
    const SettingInfo& s = Info(name);
    // value falls back to a key's default when it is unset or blank, while stored returns nullopt
    // for an unset key. Record fields come back without trailing blanks in both.
    if (s.place == SettingPlace::Record) return TrimRight(record_.*(s.field));
    return settings_.value(s.section, s.key, s.defaultValue);
}

std::optional<std::string> SettingsModel::stored(std::string_view name) const {
    const SettingInfo& s = Info(name);
    if (s.place == SettingPlace::Record) return TrimRight(record_.*(s.field));
    return settings_.get(s.section, s.key);
}

bool SettingsModel::on(std::string_view name) const {
    return SettingIsOn(value(name));
}

SetResult SettingsModel::set(std::string_view name, std::string_view value) {
    SetResult r;
    const SettingInfo* s = FindSetting(name);
    if (!s) {
        r.refusal = Refused("there is no setting '" + std::string(name) +
                            "'; the names are those 'gavlin config show' prints (such as EmailAddress or "
                            "pop3.password-from).");
        return r;
    }
    if (s->reserved) {
        r.refusal = Failure{s->name + " is reserved", "it is kept as stored and cannot be set", {}};
        return r;
    }
    // Checked on the raw value, before NormalValue trims it, so a line break anywhere is refused.
    for (char ch : value)
        if (static_cast<unsigned char>(ch) < 32 || ch == 127) {
            r.refusal = Refused("the value of " + s->name +
                                " holds a control character (a line break or tab); a setting is one line.");
            return r;
        }
    const auto normal = NormalValue(*s, value);
    if (!normal) {
        r.refusal = Refused(s->name + " takes " + AllowedText(*s) + ", not \"" + Trim(value) + "\".");
        return r;
    }

    if (s->place == SettingPlace::Record) {
        // A field holding an account's password is refused while that account's source is command.
        // When the source is keyring, it is refused if the keyring cannot take the password now.
        if (const auto account = AccountOfPasswordField(s->field)) {
            const std::string from = PasswordSource(settings_, *account);
            if (from == "command") {
                r.refusal = Failure{s->name + " is not kept in config.dat while " + AccountSection(*account) +
                                        ".password-from is command",
                                    {},
                                    "Set " + std::string(AccountSection(*account)) + ".password-from to record first."};
                return r;
            }
            if (from == "keyring")
                if (auto refusal = KeyringRefusal(*account)) {
                    r.refusal = std::move(refusal);
                    return r;
                }
        }
        const std::string before = FieldValue(record_, *s);
        // Compared in stored form: setting "abc" on a width-10 field holding "abc" plus padding
        // returns neither a change nor a refusal.
        if (FieldForm(*normal, s->width) == before) return r;
        // The member takes the whole normal value; a value longer than the width stays whole until
        // save.
        record_.*(s->field) = *normal;
        r.change = SettingChange{s->name, TrimRight(before), TrimRight(*normal), s->secret};
    } else {
        if (const auto account = AccountOfSection(s->section)) {
            if (s->key == "password-from" && *normal == "keyring")
                if (auto refusal = KeyringRefusal(*account)) {
                    r.refusal = std::move(refusal);
                    return r;
                }
            // Order of calls matters: password-command must be set before password-from can become
            // command, and it cannot be blanked while command is the source.
            if (s->key == "password-from" && *normal == "command" &&
                Trim(settings_.value(s->section, "password-command")).empty()) {
                r.refusal = Failure{
                    s->name + " command needs a command", "set " + SetName(*s, "password-command") + " first", {}};
                return r;
            }
            if (s->key == "password-command" && normal->empty() && PasswordSource(settings_, *account) == "command") {
                r.refusal =
                    Refused(s->name + " cannot be blank while " + SetName(*s, "password-from") + " is command.");
                return r;
            }
        }
        const std::optional<std::string> before = settings_.get(s->section, s->key);
        // An empty value erases the key rather than storing "key = ".
        const std::optional<std::string> after = normal->empty() ? std::nullopt : normal;
        if (before == after) return r;
        if (after)
            settings_.set(s->section, s->key, *after);
        else
            settings_.erase(s->section, s->key);
        r.change = SettingChange{s->name, before.value_or(""), after.value_or(""), s->secret};
    }
    // One entry a setting: a second change of the same setting replaces the first.
    const auto same = std::find_if(changes_.begin(), changes_.end(),
                                   [&](const SettingChange& c) { return c.name == r.change->name; });
    // The merged entry keeps the earliest before and the latest after, and r.change->before is
    // rewritten to match. So EmailAddress a→b then b→c leaves one entry a→c, and changing a value
    // back to its loaded value leaves an entry with before equal to after.
    if (same == changes_.end()) {
        changes_.push_back(*r.change);
    } else {
        same->after = r.change->after;
        r.change->before = same->before;
    }
    return r;
}

SaveOutcome SettingsModel::save(Meanwhile meanwhile) {
    SaveOutcome out;
    Stored now;
    try {
        now = ReadStored(dir_);
    } catch (const FileError& e) {
        out.result = SaveOutcome::Result::Failed;
        out.failure = Failure::From(e, "Nothing was saved.");
        return out;
    }

    // Another run's change since Load: of one of the same settings always
    // stops the save; of any setting, when the caller shows them all.
    for (const SettingInfo& s : AllSettings()) {
        const bool ours =
            std::any_of(changes_.begin(), changes_.end(), [&](const SettingChange& c) { return c.name == s.name; });
        if (!ours && meanwhile != Meanwhile::RefuseAny) continue;
        // Each setting compares the loaded state with the state on disk now; a difference names it
        // in changedMeanwhile.
        if (StateValue(loaded_, loadedFile_, s) != StateValue(now.record, now.settings, s))
            out.changedMeanwhile.push_back(s.name);
    }
    if (!out.changedMeanwhile.empty()) {
        out.result = SaveOutcome::Result::Changed;
        std::string names;
        for (const std::string& n : out.changedMeanwhile) names += (names.empty() ? "" : ", ") + n;
        out.failure = Failure{
            "The configuration was changed by another run of Gavlin after it was read, so nothing "
            "was saved",
            "changed meanwhile: " + names, "Make the change again if it is still needed."};
        return out;
    }
    // With no pending changes, nothing is written once the conflict check has passed.
    if (changes_.empty()) return out;
    // Damage is checked only after that, so a short config.dat blocks only saves that carry
    // changes.
    if (now.damage) {
        out.result = SaveOutcome::Result::Failed;
        out.failure = now.damage;
        return out;
    }

    // The changes onto the files as they are now.
    ConfigRecord record = now.record;
    Settings settings = now.settings;
    // Starts true when config.dat was missing at load and is still missing, so the first save
    // creates it.
    bool touchesRecord = recordMissing_ && !now.bytes;
    std::vector<Account> toKeyring;
    for (const SettingChange& c : changes_) {
        const SettingInfo& s = Info(c.name);
        if (s.place == SettingPlace::Record) {
            // Only changed fields are copied from record_ onto the current disk record, so other
            // runs' edits to settings not in changes_ survive, as Meanwhile allows.
            record.*(s.field) = record_.*(s.field);
            touchesRecord = true;
            if (const auto a = AccountOfPasswordField(s.field)) toKeyring.push_back(*a);
            continue;
        }
        if (const auto v = settings_.get(s.section, s.key))
            settings.set(s.section, s.key, *v);
        else
            settings.erase(s.section, s.key);
        // Any change in an account's section touches the record, because it can change where that
        // account's password belongs.
        if (const auto a = AccountOfSection(s.section)) {
            touchesRecord = true;
            if (s.key == "password-from") toKeyring.push_back(*a);
        }
    }

    if (touchesRecord) {
        const ConfigRecord before = now.record;
        for (Account a : kAccounts) {
            const std::string from = PasswordSource(settings, a);
            // Accounts whose source is record keep their password field; keyring and command
            // accounts have it cleared below.
            if (from != "keyring" && from != "command") continue;
            std::string& password = record.*AccountPasswordField(a);
            // A password bound for the keyring goes there before the files change.
            if (from == "keyring" && std::find(toKeyring.begin(), toKeyring.end(), a) != toKeyring.end()) {
                const Keyring* k = CurrentKeyring();
                std::optional<Failure> refusal = KeyringRefusal(a);
                if (!refusal) try {
                        // k is non-null here because KeyringRefusal returned nullopt. The password
                        // is written trimmed, and a throw becomes a refusal before any file
                        // changes.
                        k->write(KeyringKey(dir_, a), Trim(password));
                    } catch (const std::exception& e) {
                        refusal = Failure{std::string("The ") + AccountTitle(a) +
                                              " password could not be kept in the desktop keyring",
                                          e.what(), "Nothing was saved."};
                    }
                if (refusal) {
                    out.result = SaveOutcome::Result::Failed;
                    out.failure = refusal;
                    return out;
                }
            }
            password.clear();
        }
        for (Account a : kAccounts) {
            const auto held = AccountPasswordField(a);
            const bool setNow = std::any_of(changes_.begin(), changes_.end(),
                                            [&](const SettingChange& c) { return Info(c.name).field == held; });
            // Names the accounts whose password was in config.dat before and is blank now, unless
            // this save set that password field itself.
            if (!Trim(before.*held).empty() && Trim(record.*held).empty() && !setNow)
                out.passwordsMoved.emplace_back(AccountTitle(a));
        }
        // keptInFull is later matched against change names by SaveLines to note fields that
        // config.dat holds only in part.
        out.keptInFull = KeepFullValues(settings, record);
    }

    const std::string oldBytes = now.bytes.value_or("");
    const std::string newBytes = touchesRecord ? WithFirstRecord(oldBytes, EncodeRecord(record)) : oldBytes;
    // The record is written when its bytes change, or when it was touched and the file is missing.
    const bool writeRecord = newBytes != oldBytes || (touchesRecord && !now.bytes);
    const bool iniExists = FileExists(SettingsPath(dir_));
    // The settings file is written only when its text changes, and is not created when it would
    // hold no keys.
    const bool writeIni = settings.text() != now.settings.text() && (iniExists || !settings.empty());

    for (const SettingChange& c : changes_) {
        const SettingInfo& s = Info(c.name);
        const auto was = StateValue(now.record, now.settings, s);
        // Full value as stored now (a field), or the key.
        const auto is = s.place == SettingPlace::Record
                            ? std::optional<std::string>(FieldForm(record.*(s.field), s.width))
                            : settings.get(s.section, s.key);
        // Keeps only changes whose stored value differs from the disk state, so a setting changed
        // and changed back is not reported.
        if (was != is) out.written.push_back(c);
    }

    if (writeRecord || writeIni) {
        try {
            Journal journal(dir_);
            try {
                const auto staging = journal.staging();
                const auto configFile = RecordPath<ConfigRecord>(dir_);
                const auto iniFile = SettingsPath(dir_);
                // Each file is written to staging and renamed into place by the journal; any
                // failure undoes both through undoAndRethrow.
                if (writeRecord) {
                    WriteReplacementCopy(configFile, staging / ConfigRecord::FileName, newBytes);
                    journal.finishByRename(staging / ConfigRecord::FileName, configFile);
                }
                if (writeIni) {
                    WriteReplacementCopy(iniFile, staging / kSettingsFileName, settings.text());
                    journal.finishByRename(staging / kSettingsFileName, iniFile);
                }
            } catch (...) {
                journal.undoAndRethrow();
            }
            // Past this point the new settings count: the next command finishes what a crash leaves.
            journal.commit();
        } catch (const RunNotFinished& e) {
            // The journal has committed, so the save counts, but a rename is still pending.
            out.result = SaveOutcome::Result::Failed;
            out.failure = Failure{"The settings are saved, but not all of their files are in place yet", e.what(),
                                  "The next Gavlin command puts them in place."};
            return out;
        } catch (const FileError& e) {
            out.result = SaveOutcome::Result::Failed;
            out.failure = Failure::From(e, "Nothing was saved; the settings are as they were.");
            return out;
        }
    }

    // Saved when any change was written or any file rewritten; Nothing otherwise.
    out.result =
        out.written.empty() && !writeRecord && !writeIni ? SaveOutcome::Result::Nothing : SaveOutcome::Result::Saved;
    // The model then matches a fresh Load of what was written, with no pending changes and no
    // damage.
    ApplyFullValues(settings, record);
    record_ = loaded_ = record;
    settings_ = loadedFile_ = settings;
    recordMissing_ = false;
    damage_.reset();
    changes_.clear();
    return out;
}

// One line per written change, with secrets shown as "(set)" or "(unset)" and fields kept in full
// marked, then one line per password moved out of config.dat.
std::vector<std::string> SaveLines(const SaveOutcome& outcome) {
    std::vector<std::string> lines;
    for (const SettingChange& c : outcome.written) {
        std::string line = c.name + " = " + c.shown();
        const SettingInfo* s = FindSetting(c.name);
        if (s && s->place == SettingPlace::Record &&
            std::find(outcome.keptInFull.begin(), outcome.keptInFull.end(), c.name) != outcome.keptInFull.end())
            line += "   (config.dat holds its first " + std::to_string(s->width) + " characters, " + kSettingsFileName +
                    " the whole value)";
        lines.push_back(std::move(line));
    }
    for (const std::string& account : outcome.passwordsMoved)
        lines.push_back("The " + account + " password is no longer kept in config.dat.");
    return lines;
}

std::string SaveSummary(const SaveOutcome& outcome) {
    std::string names;
    for (const SettingChange& c : outcome.written) names += (names.empty() ? "" : ", ") + c.name;
    // For example "config set: EmailAddress, pop3.logon", or "config set: nothing changed" when no
    // change was written.
    return "config set: " + (names.empty() ? std::string("nothing changed") : names);
}

}  // namespace gavlin
