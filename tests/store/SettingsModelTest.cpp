// The settings model: its table, the rules of set, and saves that write only
// what was set, merge with another run's change or refuse to write over it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/SettingsModel.h"
#include "store/Text.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::TempDir;

namespace {

// Writes config record 1 with defaults, a non-ASCII reserved value and a POP3 password, so tests
// can check that saves keep them; gavlin.ini is written only when text is given.
void MakeSite(const TempDir& d, const std::string& ini = "") {
    ConfigRecord c = DefaultConfigRecord();
    c.Reserved1 = "kept \xE9";
    c.EmailPop3Password = "hunter2";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    if (!ini.empty()) d.write("gavlin.ini", ini);
}

// Loads a fresh model, sets each value and saves; tests that hold an older model use it as the
// other run.
SaveOutcome SetAndSave(const TempDir& d, const std::vector<std::pair<std::string, std::string>>& values) {
    SettingsModel m = SettingsModel::Load(d.path());
    for (const auto& [name, value] : values) {
        const SetResult r = m.set(name, value);
        EXPECT_FALSE(r.refusal) << name << ": " << r.refusal->text();
    }
    return m.save();
}

// Installs keyring hooks: reading throws, writing records the pair, and the check reports missing
// (nullopt means a keyring runs). The destructor clears both hooks so later tests see none.
struct FakeKeyring {
    std::vector<std::pair<std::string, std::string>> written;
    std::optional<std::string> missing;
    FakeKeyring() {
        SetKeyring({[](const std::string&) -> std::string { throw std::runtime_error("none"); },
                    [this](const std::string& key, const std::string& secret) { written.emplace_back(key, secret); }});
        SetKeyringCheck([this] { return missing; });
    }
    ~FakeKeyring() {
        SetKeyring({});
        SetKeyringCheck({});
    }
};

}  // namespace

// Each record field must be a Record setting with the same width and member, and secret exactly
// when its name holds "Password"; the size check shows the table holds nothing else.
TEST(SettingsModel, TableHoldsEveryFieldAndKeyOnceWithWhereItIsStored) {
    for (const auto& f : ConfigRecord::Fields) {
        const SettingInfo* s = FindSetting(f.name);
        ASSERT_NE(s, nullptr) << f.name;
        EXPECT_EQ(s->place, SettingPlace::Record);
        EXPECT_EQ(s->width, f.width) << f.name;
        EXPECT_EQ(s->field, f.member);
        EXPECT_EQ(s->secret, std::string(f.name).find("Password") != std::string::npos) << f.name;
    }
    for (const SettingKey& k : KnownSettingKeys()) {
        const SettingInfo* s = FindSetting(SettingName(k));
        ASSERT_NE(s, nullptr) << SettingName(k);
        EXPECT_EQ(s->place, SettingPlace::File);
        EXPECT_FALSE(s->secret);
    }
    EXPECT_EQ(AllSettings().size(), ConfigRecord::Fields.size() + KnownSettingKeys().size());
    // Lookup ignores surrounding blanks and case, but not a missing letter.
    EXPECT_EQ(FindSetting(" NOTICES.Receipts "), FindSetting("notices.receipts"));
    EXPECT_EQ(FindSetting("notices.receipt"), nullptr);
    EXPECT_EQ(FindSetting("Reserved2")->reserved, true);
    EXPECT_EQ(FindSetting("notices.receipts")->defaultValue, "off");
    EXPECT_EQ(FindSetting("EmailAddress")->defaultValue, "auctions@example.com");
}

// A switch reads and takes yes/true/1 as on, as gavlin.ini's readers always
// did; set stores the word the file documents.
TEST(SettingsModel, SwitchesTakeWhatTheyReadAndStoreOnOrOff) {
    TempDir d;
    // yes, TRUE and 1 all read as on; an absent key reads as off.
    MakeSite(d, "[notices]\nreceipts = yes\noutbid = TRUE\n[members]\nconfirm-address = 1\n");
    const SettingsModel m = SettingsModel::Load(d.path());
    EXPECT_TRUE(m.on("notices.receipts"));
    EXPECT_TRUE(m.on("notices.outbid"));
    EXPECT_TRUE(m.on("members.confirm-address"));
    EXPECT_FALSE(m.on("upload.changed-only"));
    const struct {
        const char* given;
        std::optional<std::string> stored;
    } cases[] = {
        {"on", "on"}, {"Yes", "on"},    {"true", "on"},          {"1", "on"},       {"OFF", "off"}, {"no", "off"},
        {"0", "off"}, {"false", "off"}, {"maybe", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        // Each case sets a fresh copy, so earlier sets do not carry over.
        SettingsModel copy = m;
        const SetResult r = copy.set("upload.changed-only", c.given);
        if (!c.stored) {
            ASSERT_TRUE(r.refusal) << c.given;
            EXPECT_EQ(r.refusal->text(), "upload.changed-only takes off or on, not \"" + std::string(c.given) + "\".");
            continue;
        }
        ASSERT_FALSE(r.refusal) << c.given;
        EXPECT_EQ(copy.stored("upload.changed-only"), c.stored) << c.given;
    }
}

// A save writes only what was set: another run's change to another setting
// stays; a change to the same setting, or with RefuseAny to any, stops it.
TEST(SettingsModel, SaveKeepsAnotherRunsChangeAndNeverWritesOverIt) {
    TempDir d;
    MakeSite(d, "# mine\n[notices]\nreceipts = off\n");
    // window is loaded before the other run changes two settings, so it is stale from here on.
    SettingsModel window = SettingsModel::Load(d.path());
    ASSERT_EQ(SetAndSave(d, {{"notices.receipts", "on"}, {"site.public-address", "https://club.example.org"}}).result,
              SaveOutcome::Result::Saved);

    // RefuseAny stops the save because any setting changed since load, lists those settings, and
    // leaves config.dat as it was.
    SettingsModel strict = window;
    strict.set("EmailAddress", "shop@example.org");
    const SaveOutcome refused = strict.save(Meanwhile::RefuseAny);
    EXPECT_EQ(refused.result, SaveOutcome::Result::Changed);
    EXPECT_EQ(refused.changedMeanwhile, (std::vector<std::string>{"notices.receipts", "site.public-address"}));
    EXPECT_EQ(Trim(ReadConfig(d.path()).EmailAddress), "auctions@example.com");

    // Setting the same key the other run changed is refused, and its value stays; the stored
    // address has gained a trailing slash.
    SettingsModel same = window;
    same.set("site.public-address", "https://other.example.org/");
    EXPECT_EQ(same.save().result, SaveOutcome::Result::Changed);
    EXPECT_EQ(Settings::Load(d.path()).get("site", "public-address"), "https://club.example.org/");

    // A different setting merges: gavlin.ini keeps its comment and the other run's values, and the
    // lines list only what this save set.
    window.set("EmailAddress", "shop@example.org");
    const SaveOutcome merged = window.save();
    EXPECT_EQ(merged.result, SaveOutcome::Result::Saved);
    EXPECT_EQ(Trim(ReadConfig(d.path()).EmailAddress), "shop@example.org");
    EXPECT_EQ(d.read("gavlin.ini"),
              "# mine\n[notices]\nreceipts = on\n\n[site]\npublic-address = https://club.example.org/\n");
    EXPECT_EQ(SaveLines(merged), (std::vector<std::string>{"EmailAddress = shop@example.org"}));
    EXPECT_EQ(SaveSummary(merged), "config set: EmailAddress");
}

// Nothing set, or a value the setting already has: not a byte written.
TEST(SettingsModel, UnchangedSettingsWriteNothing) {
    TempDir d;
    // gavlin.ini holds another value for EmailAddress under [config.dat], yet setting the record's
    // value with trailing blanks, "n" for AutoValidate or "" for outbid counts as no change.
    MakeSite(d, "; hand-made\n[config.dat]\nEmailAddress = stale-full-value-of-another-tool@example.org\n");
    const std::string config = d.read("config.dat"), ini = d.read("gavlin.ini");
    SettingsModel m = SettingsModel::Load(d.path());
    EXPECT_FALSE(m.set("EmailAddress", "auctions@example.com   ").change);
    EXPECT_FALSE(m.set("AutoValidate", "n").change);
    EXPECT_FALSE(m.set("notices.outbid", "").change);
    EXPECT_EQ(m.save().result, SaveOutcome::Result::Nothing);
    EXPECT_EQ(d.read("config.dat"), config);
    EXPECT_EQ(d.read("gavlin.ini"), ini);
    // Nothing saved means both files stay byte-identical and no journal file appears.
    EXPECT_FALSE(std::filesystem::exists(d.path() / "gavlin.journal"));
}

// A long value and a password moved to a command in one save: config.dat
// holds the value cut and no password, gavlin.ini the whole value and the
// source, and the lines say so.
TEST(SettingsModel, LongValueAndPasswordSourceInOneSave) {
    TempDir d;
    MakeSite(d);
    // 99 characters, longer than the 75-character record field.
    const std::string directory = "/srv/www/" + std::string(90, 'd');
    const SaveOutcome o = SetAndSave(d, {{"FTPUploadDirectory", directory},
                                         {"pop3.password-command", "pass show pop"},
                                         {"pop3.password-from", "command"}});
    ASSERT_EQ(o.result, SaveOutcome::Result::Saved) << (o.failure ? o.failure->text() : "");
    const ConfigRecord stored = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(d.path()), 1);
    EXPECT_EQ(stored.FTPUploadDirectory, directory.substr(0, 75));
    // The password field is blanked to 20 spaces, while the reserved value survives as it was,
    // padded to 30.
    EXPECT_EQ(stored.EmailPop3Password, std::string(20, ' '));
    EXPECT_EQ(stored.Reserved1, FitField("kept \xE9", 30));
    EXPECT_EQ(ReadConfig(d.path()).FTPUploadDirectory, directory);
    EXPECT_EQ(SaveLines(o),
              (std::vector<std::string>{"FTPUploadDirectory = " + directory +
                                            "   (config.dat holds its first 75 characters, gavlin.ini the whole value)",
                                        "pop3.password-command = pass show pop", "pop3.password-from = command",
                                        "The POP3 password is no longer kept in config.dat."}));
    EXPECT_FALSE(std::filesystem::exists(d.path() / "gavlin.journal"));
    EXPECT_FALSE(std::filesystem::exists(d.path() / "gavlin.run"));
}

// The keyring: refused with the reason and the other choices when none runs,
// and nothing else held up; where one runs, the password goes there first.
TEST(SettingsModel, KeyringIsRefusedAloneWhenNoneRuns) {
    TempDir d;
    MakeSite(d);
    {
        // With no keyring hooks installed, choosing the keyring is refused and the text points to
        // the configuration window.
        SettingsModel m = SettingsModel::Load(d.path());
        const SetResult r = m.set("pop3.password-from", "keyring");
        ASSERT_TRUE(r.refusal);
        EXPECT_NE(r.refusal->text().find("keyring is chosen in the configuration window"), std::string::npos);
    }
    FakeKeyring keyring;
    keyring.missing = "no desktop keyring is running (this session has no desktop message bus)";
    SettingsModel m = SettingsModel::Load(d.path());
    const SetResult r = m.set("pop3.password-from", "keyring");
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(r.refusal->text(),
              "The POP3 password cannot be kept in the desktop keyring: no desktop keyring is running (this session "
              "has no desktop message bus). Choose \"Stored in config.dat\" or \"Output of a command\" for it on the "
              "Passwords page (pop3.password-from record or command).");
    // Refusing the keyring holds up no other setting; the password stays in config.dat and nothing
    // reaches the keyring.
    EXPECT_FALSE(m.set("EmailAddress", "shop@example.org").refusal);
    EXPECT_EQ(m.save().result, SaveOutcome::Result::Saved);
    EXPECT_EQ(ReadConfig(d.path()).EmailPop3Password, FitField("hunter2", 20));
    EXPECT_TRUE(keyring.written.empty());

    // Once a keyring runs, the save copies the password from config.dat into it and then blanks
    // the field.
    keyring.missing.reset();
    const SaveOutcome o = SetAndSave(d, {{"pop3.password-from", "keyring"}});
    EXPECT_EQ(o.result, SaveOutcome::Result::Saved);
    ASSERT_EQ(keyring.written.size(), 1u);
    EXPECT_EQ(keyring.written[0].second, "hunter2");
    EXPECT_EQ(ReadConfig(d.path()).EmailPop3Password, std::string(20, ' '));
}
