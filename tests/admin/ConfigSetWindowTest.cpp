// gavlin config set writes what the configuration window's Save writes for
// the same change: config.dat byte for byte, and the same values in gavlin.ini.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <sstream>

#include "AdminFixture.h"
#include "cli/Cli.h"
#include "shell/frmConfig.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/FullValues.h"
#include "store/SettingKeys.h"
#include "store/Settings.h"

namespace gavlin::test {
namespace {

// 1104 characters, longer than the 1000 the record keeps for ItemsHeader, so only gavlin.ini can
// hold it whole.
const std::string kLongHeader = std::string(1100, 'h') + ".htm";

// A site with what a save must keep (Reserved bytes, a flag no option button
// stands for, a full value still valid) and what it must drop (a full value
// the record no longer starts with).
void MakeSite(const TempDir& dir) {
    ConfigRecord c = DefaultConfigRecord();
    // The non-ASCII byte checks that Reserved bytes come back byte for byte, not as re-encoded
    // text; see the check on the first 45 bytes below.
    c.Reserved1 = "kept by another tool \xE9";
    c.Reserved2 = "R2 as stored";
    // A value neither option button stands for; a save must leave it as stored unless the pair is
    // changed.
    c.AutoValidate = "X";
    c.EmailPop3Password = "hunter2";
    c.ItemsHeader = kLongHeader;  // cut to 1000 in the record
    // The record's address no longer starts the way gavlin.ini's full EmailAddress does, so a save
    // must drop that full value.
    c.EmailAddress = "changed@elsewhere.example";
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, c);
    // The file starts with the operator's note, which the test later expects to stay first; the
    // ItemsHeader full value matches what the record holds.
    dir.write("gavlin.ini", "# the operator's note\n[config.dat]\nItemsHeader = " + kLongHeader +
                                "\nEmailAddress = an-old-address-longer-than-thirty@example.org\n");
}

// Runs "config set" followed by the given words, with stdinText as standard input, so a "-" value
// is read from it.
void SetConfig(const TempDir& dir, const std::vector<std::string>& words, const std::string& stdinText) {
    std::vector<std::string> args{"config", "set"};
    args.insert(args.end(), words.begin(), words.end());
    const CommandLine cl = ParseCommandLine(args);
    // ASSERT in a void helper only returns from the helper; the test goes on to compare whatever
    // was written.
    ASSERT_EQ(cl.action, CommandLine::Action::Command) << cl.error;
    std::ostringstream out, err;
    std::istringstream in(stdinText);
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    options.in = &in;
    // A nonzero exit fails the case and prints the arguments and stderr.
    EXPECT_EQ(RunCommand(cl.command, dir.path(), out, err, options), 0) << testing::PrintToString(args) << err.str();
}

// What gavlin.ini says, key by key: the known keys and the full values.
std::vector<std::optional<std::string>> SettingValues(const TempDir& dir) {
    // Missing keys come back as empty optionals, so the comparison also catches a key written by
    // one side and not by the other.
    const Settings s = Settings::Load(dir.path());
    std::vector<std::optional<std::string>> out;
    for (const SettingKey& k : KnownSettingKeys()) out.push_back(s.get(k.section, k.key));
    for (const auto& f : ConfigRecord::Fields) out.push_back(s.get(kFullValuesSection, f.name));
    return out;
}

TEST(ConfigSetLikeTheWindow, SameBytesAsSaveForEachKindOfChange) {
    // 98 characters against a field of 75, so the full value must go to gavlin.ini.
    const std::string longDirectory = "/srv/www/auctions/" + std::string(80, 'd');  // the field holds 75
    struct Case {
        const char* what;
        std::function<void(frmConfig&)> inWindow;
        std::vector<std::vector<std::string>> sets;
        std::string stdinText = "";
    };
    // Builds a window action that replaces a named line box's text; fromLatin1 keeps each byte as
    // one character.
    auto box = [](const char* name, std::string text) {
        return [name, text](frmConfig& w) { Child<QLineEdit>(&w, name)->setText(QString::fromLatin1(text)); };
    };
    // Each case pairs what is done in the window with the config set calls that must give the same
    // files. The command case sets password-command before password-from, because a command source
    // without a command is refused.
    const Case cases[] = {
        {"a box", box("txtEmailAddress", "shop@example.org"), {{"EmailAddress", "shop@example.org"}}},
        {"a box longer than its field",
         box("txtFTPUploadDirectory", longDirectory),
         {{"FTPUploadDirectory", longDirectory}}},
        {"a long value once more",
         box("txtItemsFooter", std::string(1200, 'f')),
         {{"ItemsFooter", std::string(1200, 'f')}}},
        {"an option button",
         [](frmConfig& w) { Child<QRadioButton>(&w, "optCommercial")->setChecked(true); },
         {{"CommercialMode", "Y"}}},
        {"the other pair",
         [](frmConfig& w) { Child<QRadioButton>(&w, "optManualValidate")->setChecked(true); },
         {{"AutoValidate", "n"}}},
        {"a password from standard input",
         box("txtEmailSMTPPassword", "n3w pass"),
         {{"EmailSMTPPassword", "-"}},
         "n3w pass\n"},
        {"a password removed", box("txtEmailPop3Password", ""), {{"EmailPop3Password", ""}}},
        {"a password from a command",
         [](frmConfig& w) {
             // The combo's row index is taken to follow the PasswordFrom values, so the cast picks
             // the Command row.
             Child<QComboBox>(&w, "cmbPop3PasswordFrom")->setCurrentIndex(static_cast<int>(PasswordFrom::Command));
             Child<QLineEdit>(&w, "txtPop3PasswordCommand")->setText("pass show mail/pop");
         },
         {{"pop3.password-command", "pass show mail/pop"}, {"pop3.password-from", "command"}}},
        {"an OAuth2 logon",
         [](frmConfig& w) { Child<QCheckBox>(&w, "chkSMTPOAuth2")->setChecked(true); },
         {{"smtp.logon", "oauth2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two folders made alike: one is saved by the window, the other by config set.
        TempDir byWindow, byCommand;
        MakeSite(byWindow);
        MakeSite(byCommand);
        {
            MessageRecorder boxes;
            frmConfig window(byWindow.path());
            c.inWindow(window);
            Click(&window, "cmdSave");
            // No box means the save went through without a refusal or a warning.
            EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText();
        }
        for (const auto& words : c.sets) SetConfig(byCommand, words, c.stdinText);
        const std::string saved = byWindow.read("config.dat");
        EXPECT_EQ(byCommand.read("config.dat"), saved);
        // The first 45 bytes are Reserved1 padded to 30 and Reserved2 padded to 15, as MakeSite
        // stored them.
        EXPECT_EQ(saved.substr(0, 45), Pad("kept by another tool \xE9", 30) + Pad("R2 as stored", 15));
        EXPECT_EQ(SettingValues(byCommand), SettingValues(byWindow));
        // The operator's own lines stay.
        EXPECT_EQ(byCommand.read("gavlin.ini").rfind("# the operator's note\n", 0), 0u);
    }
}

}  // namespace
}  // namespace gavlin::test
