/*
 * Tests the settings store and its users, going by what each call yields. Settings parses
 * hand-written INI text with section and key lookups that ignore case, and edits it while leaving
 * comments, order and untouched lines alone. It saves only when it holds something, and then as a
 * file readable by its owner alone. KeepFullValues and ReadConfig keep over-long values beside a
 * fixed-width record. FullAddresses maps a cut address back to a whole one, and AccountSecret
 * picks a password source from the settings. Tests that touch files work in a TempDir of their
 * own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/FullAddresses.h"
#include "store/FullValues.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::TempDir;

TEST(Settings, HandEditedFileKeepsItsCommentsAndOrderWhenAValueChanges) {
    // The text mixes CR LF and LF line ends, a section name in capitals, blanks around key and
    // value, and both comment styles, so one parse covers each way a hand edit tends to vary.
    const std::string text =
        "# my notes\r\n"
        "[POP3]\r\n"
        "  password-from =  command  \r\n"
        "; why: no keyring on the server\n"
        "password-command = pass show mail/club | head -1\n"
        "\n"
        "[smtp]\n"
        "logon=oauth2\n";
    Settings s = Settings::Parse(text);
    // Section and key are matched ignoring case, and the value comes back without the blanks that
    // surround "command" in the text.
    EXPECT_EQ(s.get("pop3", "PASSWORD-FROM"), "command");
    EXPECT_EQ(s.get("pop3", "password-command"), "pass show mail/club | head -1");
    EXPECT_EQ(s.value("smtp", "logon"), "oauth2");
    // get yields something that tests false for a section the file lacks, while value takes a
    // default as its third argument.
    EXPECT_FALSE(s.get("ftp", "logon"));
    EXPECT_EQ(s.value("ftp", "logon", "password"), "password");

    // Only the changed line is rewritten, in the form "key = value", as the expected text shows.
    s.set("pop3", "password-from", "keyring");
    // The CR LF inside the value becomes two blanks, so a value never spans lines, and the new key
    // is added at the end of the existing [smtp] section.
    s.set("smtp", "password-command", "token-helper\r\n--fresh");  // one line, always
    // A section not yet present is appended after a blank line.
    s.set("ftp", "password-from", "command");
    // Only the key's own line goes; the comment above it stays.
    s.erase("pop3", "password-command");
    // The output uses LF alone and keeps the section name as typed, "[POP3]", though every call
    // here used "pop3".
    EXPECT_EQ(s.text(),
              "# my notes\n"
              "[POP3]\n"
              "password-from = keyring\n"
              "; why: no keyring on the server\n"
              "\n"
              "[smtp]\n"
              "logon=oauth2\n"
              "password-command = token-helper  --fresh\n"
              "\n"
              "[ftp]\n"
              "password-from = command\n");
    // Parsing the written text gives back the flattened value, so a save and load loses nothing
    // further.
    EXPECT_EQ(Settings::Parse(s.text()).get("smtp", "password-command"), "token-helper  --fresh");
}

TEST(Settings, FileIsPrivateAndOnlyMadeWhenThereIsSomethingToKeep) {
    TempDir d;
    Settings s = Settings::Load(d.path());
    EXPECT_TRUE(s.empty());
    // An empty store writes no file at all.
    s.save(d.path());
    EXPECT_FALSE(d.exists("gavlin.ini"));

    s.set("config.dat", "EmailAddress", "margaret.thompson-smith@outlook.com");
    ::umask(022);
    // With umask 022 a plain create would give mode 0644; the saved file must still come out 0600.
    s.save(d.path());
    struct stat st {};
    ASSERT_EQ(::stat((d / "gavlin.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Settings::Load(d.path()).get("config.dat", "emailaddress"), "margaret.thompson-smith@outlook.com");
    // Saving leaves no gavlin.ini.new behind in the directory.
    EXPECT_FALSE(d.exists("gavlin.ini.new"));
}

// The record keeps the cut value; the settings file the whole one, which
// counts only while the record still starts like it.
TEST(FullConfigValues, LongValuesAreKeptBesideTheRecordAndAStaleOneIsIgnored) {
    TempDir d;
    ConfigRecord typed = DefaultConfigRecord();
    // The 28 characters are more than the field's 20, so the name is cut in the record and kept
    // whole in the settings.
    typed.EmailPop3UserName = "firstname.lastname@gmail.com";        // 28 of 20
    // This is 34 characters with the leading blanks and 32 without; KeepFullValues trims it in
    // place, as the check below shows.
    typed.EmailSMTPHostName = "  smtp://smtp-mail.outlook.com:587";  // 32 of 30, blanks before
    // Fits its field of 50, so it is not among the names returned.
    typed.FTPHostName = "ftp.example.com";
    Settings s;
    // The result names only the over-long fields, in this order.
    EXPECT_EQ(KeepFullValues(s, typed), (std::vector<std::string>{"EmailPop3UserName", "EmailSMTPHostName"}));
    EXPECT_EQ(typed.EmailSMTPHostName, "smtp://smtp-mail.outlook.com:587");
    s.save(d.path());
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, typed);

    const std::string record = d.read("config.dat");
    // The record file is 6417 bytes, and the two fields start at offsets 307 and 347, each holding
    // only as many characters as its width allows.
    EXPECT_EQ(record.size(), 6417u);
    EXPECT_EQ(record.substr(307, 20), "firstname.lastname@g");
    EXPECT_EQ(record.substr(347, 30), "smtp://smtp-mail.outlook.com:5");

    // ReadConfig puts back a kept full value wherever the stored field is a prefix of it.
    ConfigRecord c = ReadConfig(d.path());
    EXPECT_EQ(c.EmailPop3UserName, "firstname.lastname@gmail.com");
    EXPECT_EQ(c.EmailSMTPHostName, "smtp://smtp-mail.outlook.com:587");
    // A field with no kept value comes back padded by FitField to its width of 50.
    EXPECT_EQ(c.FTPHostName, FitField("ftp.example.com", 50));

    // Another tool writes a different log-on name into the record: the record wins.
    ConfigRecord edited = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(d.path()), 1);
    // "club" is not how the kept value starts, so that kept value no longer counts for this field.
    edited.EmailPop3UserName = "club";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, edited);
    c = ReadConfig(d.path());
    // The record's own value is used, padded to 20, while the untouched SMTP field still gets its
    // full value.
    EXPECT_EQ(c.EmailPop3UserName, FitField("club", 20));
    EXPECT_EQ(c.EmailSMTPHostName, "smtp://smtp-mail.outlook.com:587");

    // A value that fits again drops its full value.
    typed.EmailSMTPHostName = "smtp://mail.example.com";
    // The SMTP name now has 23 characters and fits in 30, so its entry is dropped; the POP3 entry
    // stays because typed still holds the long name.
    KeepFullValues(s, typed);
    EXPECT_FALSE(s.get(kFullValuesSection, "EmailSMTPHostName"));
    EXPECT_TRUE(s.get(kFullValuesSection, "EmailPop3UserName"));
}

TEST(FullAddresses, MailGoesToTheKeptAddressOnlyWhereTheRecordStartsLikeIt) {
    TempDir d;
    // The second address begins like the first when case is ignored; per the rule below, the first
    // one is kept.
    d.write("addresses.txt", "margaret.thompson-smith@outlook.com\nbad\nMARGARET.thompson-smith@other.example\n");
    const FullAddresses book = FullAddresses::Load(d.path());
    const struct {
        const char* stored;
        const char* mailTo;
    } cases[] = {
        {"margaret.thompson-smith@o", "margaret.thompson-smith@outlook.com"},          // user Email, 25
        {"margaret.thompson-smith@outl     ", "margaret.thompson-smith@outlook.com"},  // HighBidder, 30
        {"Margaret.Thompson-Smith@O", "margaret.thompson-smith@outlook.com"},          // matched as records match
        {"margaret.thompson-smith@x", "margaret.thompson-smith@x"},                    // another key
        {"margaret.thompson-smith@outX", "margaret.thompson-smith@outX"},              // same key, other address
        {"bad", "bad"},
        {"   ", ""},
    };
    // full returns the kept address only where a kept address begins like the stored text, case
    // ignored. Otherwise it returns the stored text trimmed, so the blank entry gives "".
    for (const auto& c : cases) EXPECT_EQ(book.full(c.stored), c.mailTo) << c.stored;
    // The first address of a key is the one kept.
    ASSERT_NE(book.byKey("MARGARET.THOMPSON-SMITH@OTHER"), nullptr);
    // Both probes have the same first 25 characters when case is ignored, and each finds the first
    // address.
    EXPECT_EQ(*book.byKey("margaret.thompson-smith@o"), "margaret.thompson-smith@outlook.com");
}

TEST(Accounts, PasswordsComeFromTheRecordACommandOrTheKeyringAndSayWhyNot) {
    TempDir d;
    // Without a settings file, the password given from the record is used, trimmed.
    EXPECT_EQ(AccountSecret(d.path(), Account::Pop3, "  secret  ").value, "secret");

    // The POP3 command prints "token", a line break and a second line; only the first line is
    // taken. The SMTP command writes to stderr and exits 3.
    d.write("gavlin.ini",
            "[pop3]\npassword-from = command\npassword-command = printf 'tok%s\\nsecond line' en\nlogon = oauth2\n"
            "[smtp]\npassword-from = command\npassword-command = echo nope >&2; exit 3\n"
            "[ftp]\npassword-from = keyring\nlogon = oauth2\n");
    // The record's password is passed but not used, since password-from is command.
    const Secret pop = AccountSecret(d.path(), Account::Pop3, "ignored");
    EXPECT_EQ(pop.value, "token");
    // bearer is set because logon is oauth2.
    EXPECT_TRUE(pop.bearer);
    try {
        AccountSecret(d.path(), Account::Smtp, "");
        ADD_FAILURE();
    } catch (const CredentialError& e) {
        // The message names the account, quotes the command, and gives its exit status and what it
        // wrote to stderr.
        EXPECT_STREQ(e.what(),
                     "The SMTP password could not be read: The password command \"echo nope >&2; exit 3\" failed "
                     "(exit status 3): nope");
    }
    // With no keyring lookup set, the keyring source throws instead of yielding an empty password.
    SetKeyring({});
    EXPECT_THROW(AccountSecret(d.path(), Account::Ftp, ""), CredentialError);
    SetKeyring(
        {[&](const std::string& key) { return key == KeyringKey(d.path(), Account::Ftp) ? "kept" : "?"; }, nullptr});
    const Secret ftp = AccountSecret(d.path(), Account::Ftp, "");
    EXPECT_EQ(ftp.value, "kept");
    EXPECT_FALSE(ftp.bearer);  // FTP has no OAuth2 log-on
    // Cleared again so that no later test sees this lookup.
    SetKeyring({});

    // An unknown source is refused with a message that names the file, section, key, value and the
    // allowed choices.
    d.write("gavlin.ini", "[pop3]\npassword-from = wallet\n");
    try {
        AccountSecret(d.path(), Account::Pop3, "");
        ADD_FAILURE();
    } catch (const CredentialError& e) {
        EXPECT_STREQ(e.what(),
                     "gavlin.ini: [pop3] password-from is \"wallet\"; it must be record, keyring or command.");
    }
}
