// The provider table, the autoconfiguration document and `gavlin init` from
// options: what a new site gets, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/Cli.h"
#include "cli/FirstSite.h"
#include "platform/MailAutoconfig.h"
#include "store/AppDir.h"
#include "store/MailPresets.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "support/TempDir.h"

namespace gavlin {
namespace {

using test::TempDir;

TEST(MailPresets, TheAddressDomainPicksTheProvider) {
    struct Case {
        const char* address;
        // nullptr means FindMailPreset must find no entry at all. "" means an entry exists but its
        // POP3 endpoint has a blank host, which MailHostField renders as an empty string.
        const char* pop3;  // host field as config.dat gets it; "" for no entry
        const char* smtp;
        MailLogon logon;
    } cases[] = {
        {"club@gmail.com", "pop3s://pop.gmail.com", "smtps://smtp.gmail.com", MailLogon::AppPassword},
        {"Club@GoogleMail.COM", "pop3s://pop.gmail.com", "smtps://smtp.gmail.com", MailLogon::AppPassword},
        {"Ann Lee <ann@hotmail.com>", "pop3s://outlook.office365.com", "smtp://smtp-mail.outlook.com",
         MailLogon::OAuth2},
        {"a@gmx.de", "pop3s://pop.gmx.net", "smtp://mail.gmx.net", MailLogon::Password},
        {"a@t-online.de", "pop3s://securepop.t-online.de", "smtps://securesmtp.t-online.de", MailLogon::AppPassword},
        {"a@posteo.de", "pop3s://posteo.de", "smtp://posteo.de", MailLogon::Password},
        {"a@me.com", "", "smtp://smtp.mail.me.com", MailLogon::AppPassword},  // iCloud has no POP3
        {"a@club.example.org", nullptr, nullptr, MailLogon::Password},
        {"a@mail.gmail.com", nullptr, nullptr, MailLogon::Password},  // a subdomain is another domain
        {"no address", nullptr, nullptr, MailLogon::Password},
    };
    for (const Case& c : cases) {
        const auto found = FindMailPreset(c.address);
        // ASSERT rather than EXPECT, so a wrong miss stops the test before `found` is dereferenced
        // below.
        ASSERT_EQ(found.has_value(), c.pop3 != nullptr) << c.address;
        if (!found) continue;
        // The second argument picks the scheme family: false gives pop3/pop3s fields, true gives
        // smtp/smtps fields.
        EXPECT_EQ(MailHostField(found->pop3, false), c.pop3) << c.address;
        EXPECT_EQ(MailHostField(found->smtp, true), c.smtp) << c.address;
        EXPECT_EQ(found->logon, c.logon) << c.address;
        if (found->logon == MailLogon::AppPassword) {
            // rfind with position 0 is a prefix test. Each app-password provider must point its
            // users at an https page.
            EXPECT_EQ(found->appPasswordPage.rfind("https://", 0), 0u) << c.address;
        }
    }
    // Every domain the table names is found, and by one entry only.
    const auto domains = MailPresetDomains();
    // Each listed domain must resolve through FindMailPreset. A count of exactly 1 checks that the
    // list has no duplicate domains.
    for (const std::string& d : domains) {
        EXPECT_TRUE(FindMailPreset("x@" + d)) << d;
        EXPECT_EQ(std::count(domains.begin(), domains.end(), d), 1) << d;
    }
}

TEST(MailPresets, HostFieldsSayPortAndSecurityInTheShortestForm) {
    struct Case {
        MailEndpoint e;
        bool smtp;
        const char* field;
    } cases[] = {
        {{"pop.x.org", 995, MailTls::Implicit}, false, "pop3s://pop.x.org"},
        {{"pop.x.org", 1995, MailTls::Implicit}, false, "pop3s://pop.x.org:1995"},
        {{"pop.x.org", 110, MailTls::StartTls}, false, "pop3://pop.x.org"},
        {{"pop.x.org", 0, MailTls::None}, false, "pop.x.org"},
        {{"127.0.0.1", 2110, MailTls::None}, false, "127.0.0.1:2110"},
        {{"smtp.x.org", 587, MailTls::StartTls}, true, "smtp://smtp.x.org"},
        {{"smtp.x.org", 25, MailTls::StartTls}, true, "smtp://smtp.x.org:25"},
        {{"smtp.x.org", 465, MailTls::Implicit}, true, "smtps://smtp.x.org"},
        {{"smtp.x.org", 25, MailTls::None}, true, "smtp.x.org"},
        {{"  ", 25, MailTls::None}, true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MailHostField(c.e, c.smtp), c.field) << c.field;
    EXPECT_EQ(MailUserName("%EMAILLOCALPART%", "ann@club.test"), "ann");
    EXPECT_EQ(MailUserName("%EMAILADDRESS%", " ann@club.test "), "ann@club.test");
    EXPECT_EQ(MailUserName("%EMAILDOMAIN%\\%EMAILLOCALPART%", "ann@club.test"), "club.test\\ann");
}

// The parser decodes entities and character references, accepts single-quoted attributes, trims
// hostnames, reads CDATA and skips comments. It ignores IMAP servers, skips a POP3 entry whose
// port is not a number, and keeps only the first usable server of each kind.
TEST(Autoconfig, ReadsTheFirstPop3AndSmtpServer) {
    const AutoconfigDocument d = ParseAutoconfig(R"(<?xml version="1.0"?>
<!DOCTYPE clientConfig>
<clientConfig version="1.1"><emailProvider id="x">
  <displayName>A &amp; B &#77;ail</displayName>
  <incomingServer type="imap"><hostname>imap.x</hostname><port>993</port></incomingServer>
  <incomingServer type="pop3"><hostname>pop.x</hostname><port>abc</port></incomingServer>
  <incomingServer type='pop3'>
    <hostname> pop2.x </hostname><port>995</port><socketType>SSL</socketType><username>%EMAILLOCALPART%</username>
  </incomingServer>
  <outgoingServer type="smtp"><hostname><![CDATA[smtp.x]]></hostname><port>587</port>
    <socketType>STARTTLS</socketType><!-- a comment --></outgoingServer>
  <outgoingServer type="smtp"><hostname>later.x</hostname><port>25</port></outgoingServer>
</emailProvider></clientConfig>)");
    EXPECT_EQ(d.displayName, "A & B Mail");
    ASSERT_TRUE(d.pop3);
    // The first pop3 entry has port "abc", so it is passed over in favour of this one, and the
    // spaces around the hostname are trimmed.
    EXPECT_EQ(d.pop3->hostname, "pop2.x");  // the first one with a usable port
    EXPECT_EQ(d.pop3->port, 995);
    EXPECT_EQ(d.pop3->socketType, "SSL");
    EXPECT_EQ(d.pop3->username, "%EMAILLOCALPART%");
    ASSERT_TRUE(d.smtp);
    EXPECT_EQ(d.smtp->hostname, "smtp.x");
    EXPECT_EQ(d.smtp->port, 587);
    EXPECT_EQ(d.smtp->socketType, "STARTTLS");
}

// In order, the bad texts are: empty input, a wrong root element, unclosed elements, misnested
// tags, an unquoted attribute, an unknown entity, a missing emailProvider, and content after the
// root element.
TEST(Autoconfig, RefusesWhatIsNoSuchDocument) {
    const char* bad[] = {
        "",
        "<html><body>Not here</body></html>",
        "<clientConfig><emailProvider><displayName>x</displayName>",
        "<clientConfig><emailProvider></clientConfig></emailProvider>",
        "<clientConfig><emailProvider a=b></emailProvider></clientConfig>",
        "<clientConfig><emailProvider>&bogus;</emailProvider></clientConfig>",
        "<clientConfig></clientConfig>",
        "<clientConfig><emailProvider/></clientConfig><more/>",
    };
    // Each bad text must throw std::runtime_error, not return an empty document.
    for (const char* text : bad) EXPECT_THROW(ParseAutoconfig(text), std::runtime_error) << text;
    // A document with IMAP only is a document, without a POP3 server.
    const auto imap = ParseAutoconfig(
        "<clientConfig><emailProvider><incomingServer type=\"imap\"><hostname>i</hostname><port>993</port>"
        "</incomingServer></emailProvider></clientConfig>");
    // Parsing an IMAP-only document succeeds, with both server optionals left empty.
    EXPECT_FALSE(imap.pop3);
    EXPECT_FALSE(imap.smtp);
}

// Holds the exit status of one command run together with everything written to its output and
// error streams.
struct InitRun {
    int status = 0;
    std::string out, err;
};

// Prepends "init" and runs the line through the real parser and RunCommand. `input` is fed as
// standard input, which answers the password prompt that "--pop3-password -" asks for.
InitRun Init(const std::filesystem::path& dir, std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), "init");
    const CommandLine cl = ParseCommandLine(args);
    // EXPECT, so a parse failure is reported while the command still runs and its error text shows
    // up.
    EXPECT_EQ(cl.action, CommandLine::Action::Command) << cl.error;
    std::ostringstream out, err;
    std::istringstream in(input);
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    options.in = &in;
    InitRun r;
    r.status = RunCommand(cl.command, dir, out, err, options);
    r.out = out.str();
    r.err = err.str();
    return r;
}

const std::vector<std::string> kLoopbackSite = {"--site-name",      "Garden & Plant Club of Ashby-de-la-Zouch",
                                                "--address",        "auctions@club.example.org",
                                                "--pop3-host",      "127.0.0.1",
                                                "--pop3-port",      "1",
                                                "--pop3-tls",       "none",
                                                "--pop3-user",      "auctions",
                                                "--pop3-password",  "-",
                                                "--smtp-host",      "127.0.0.1",
                                                "--smtp-port",      "1",
                                                "--smtp-tls",       "none",
                                                "--web-host",       "127.0.0.1:1",
                                                "--web-dir",        "/www/auction",
                                                "--web-user",       "club",
                                                "--web-password",   "ftp pw",
                                                "--public-address", "https://club.example.org/auction",
                                                "--category",       "Books",
                                                "--category",       "Garden & Plants"};

TEST(Init, OptionsMakeTheSiteWithTheNewSiteDefaults) {
    TempDir dir;
    const InitRun r = Init(dir.path(), kLoopbackSite, "mail pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const ConfigRecord c = ReadConfig(dir.path());
    // ReadConfig returns the full name, taken from gavlin.ini. Record 1 of config.dat stores only
    // the first 25 characters, "Garden & Plant Club of As".
    EXPECT_EQ(c.EmailUserName, "Garden & Plant Club of Ashby-de-la-Zouch");  // in full, from gavlin.ini
    EXPECT_EQ(Trim(ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(dir.path()), 1).EmailUserName),
              "Garden & Plant Club of As");
    EXPECT_EQ(Trim(c.EmailAddress), "auctions@club.example.org");
    // Port 1 is not a default port and TLS is none, so the field is the bare host with ":1"
    // appended.
    EXPECT_EQ(Trim(c.EmailPop3HostName), "127.0.0.1:1");
    // The one prompted password fills both the POP3 and SMTP password fields.
    EXPECT_EQ(Trim(c.EmailPop3Password), "mail pw");
    // With no SMTP user given, the POP3 user name is used.
    EXPECT_EQ(Trim(c.EmailSMTPUserName), "auctions");
    EXPECT_EQ(Trim(c.EmailSMTPPassword), "mail pw");
    EXPECT_EQ(Trim(c.FTPHostName), "127.0.0.1:1");
    EXPECT_EQ(Trim(c.FTPLogonPassword), "ftp pw");
    EXPECT_EQ(Trim(c.MainMenuHeader), "mainhead.htm");
    const Settings s = Settings::Load(dir.path());
    EXPECT_EQ(s.value("site", "name"), "Garden & Plant Club of Ashby-de-la-Zouch");
    // The public address gains a trailing slash.
    EXPECT_EQ(s.value("site", "public-address"), "https://club.example.org/auction/");
    // A new site starts with these four switches on.
    for (const auto& [section, key] : {std::pair{"notices", "receipts"},
                                       {"notices", "outbid"},
                                       {"members", "confirm-address"},
                                       {"upload", "changed-only"}})
        EXPECT_EQ(s.value(section, key), "on") << section << '.' << key;
    EXPECT_TRUE(dir.exists("mainhead.htm"));
    EXPECT_TRUE(dir.exists("cathead.htm"));
    const auto categories = ReadWholeFile(RecordPath<CategoryRecord>(dir.path()));
    // category.dat is fixed-length records, so its size must be exactly two records long, in the
    // order given.
    ASSERT_EQ(categories.size(), 2u * CategoryRecord::Length);
    EXPECT_EQ(categories, EncodeRecord(CategoryRecord{"Books", "", "", ""}) +
                              EncodeRecord(CategoryRecord{"Garden & Plants", "", "", ""}));
    // The message names the second category, matched with its "&" kept intact.
    EXPECT_NE(r.err.find("Added the category Garden & Plants."), std::string::npos) << r.err;
    // The password never reaches the log.
    EXPECT_EQ(dir.read("gavlin.log").find("mail pw"), std::string::npos);
    EXPECT_NE(dir.read("gavlin.log").find("init = init: site Garden & Plant Club"), std::string::npos);

    // A second init would write over the settings: refused, nothing changed.
    const std::string config = dir.read("config.dat");
    // A second run on the same folder, with a different password, must exit 1 and leave config.dat
    // byte-for-byte unchanged.
    const InitRun again = Init(dir.path(), kLoopbackSite, "other\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("is set up already"), std::string::npos) << again.err;
    EXPECT_EQ(dir.read("config.dat"), config);
}

// Each case is a usage error. The run must exit 2 with the given message, and config.dat must
// still hold only the default record.
TEST(Init, WithoutWhatItNeedsNothingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--address", "a@club.example.org", "--pop3-host", "p", "--smtp-host", "s"}, "give the site a name"},
        {{"--site-name", "X", "--address", "not an address", "--pop3-host", "p", "--smtp-host", "s"},
         "must be a mail address"},
        {{"--site-name", "X", "--address", "a@b.example", "--pop3-host", "p", "--smtp-host", "s", "--public-address",
          "club.example.org"},
         "must be blank or a web address"},
        {{"--site-name", "X", "--address", "a@b.example", "--pop3-host", "p", "--pop3-tls", "maybe", "--smtp-host",
          "s"},
         "--pop3-tls takes ssl, starttls or none"},
        {{"--site-name", "X", "--address", "a@b.example", "--pop3-host", "p", "--smtp-host", "s", "--web-protocol",
          "scp"},
         "--web-protocol takes ftp, ftp-tls, ftps or sftp"},
        {{"--site-name", "X", "--address", "a@b.example", "--pop3-host", "pop:995", "--smtp-host", "s"},
         "a host name alone"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const InitRun r = Init(dir.path(), c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // config.dat is compared with the encoded default record, so even a partial write of the
        // options would fail here.
        EXPECT_EQ(dir.read("config.dat"), EncodeRecord(DefaultConfigRecord())) << c.says;
        // No categories were given, and none may be written.
        EXPECT_FALSE(dir.exists("category.dat"));
    }
}

// The target folder does not exist yet, two levels below the temp folder. No server options are
// given, so the gmail preset supplies them.
TEST(Init, AProviderFromTheTableFillsTheServersAndTheFolderIsMade) {
    TempDir parent;
    const auto dir = parent / "new" / "site";
    const InitRun r = Init(dir,
                           {"--site-name", "Club", "--address", "club@gmail.com", "--pop3-password", "-",
                            "--categories", "Coins, Land,,Books"},
                           "app password\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // For an app-password provider, the error stream tells the user where to make one.
    EXPECT_NE(r.err.find("make one at https://myaccount.google.com/apppasswords"), std::string::npos) << r.err;
    const ConfigRecord c = ReadConfig(dir);
    EXPECT_EQ(Trim(c.EmailPop3HostName), "pop3s://pop.gmail.com");
    EXPECT_EQ(Trim(c.EmailSMTPHostName), "smtps://smtp.gmail.com");
    // With no POP3 user given, the whole address is used.
    EXPECT_EQ(Trim(c.EmailPop3UserName), "club@gmail.com");
    EXPECT_EQ(Trim(c.EmailPop3Password), "app password");
    // The new folder is made readable, writable and searchable by its owner only.
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The comma list is split, trimmed, and cleared of blank items: "Coins, Land,,Books" gives 3
    // categories.
    EXPECT_EQ(RecordCount<CategoryRecord>(RecordPath<CategoryRecord>(dir)), 3);
}

// SetUpNewSite, unlike the init command, may run again on a set-up folder. It rewrites the config
// and adds only the new categories.
TEST(NewSite, RunningAgainAddsNoCategoryTwice) {
    TempDir dir;
    // Creates the folder's files before SetUpNewSite is called directly.
    PrepareApplicationDirectory(dir.path());
    NewSite site;
    site.name = "Club";
    site.address = "a@club.example.org";
    site.pop3 = {"127.0.0.1", 1, MailTls::None};
    site.smtp = {"127.0.0.1", 1, MailTls::None};
    // " Coins " is trimmed. "books" repeats "Books" when case is ignored, so it is not added
    // twice.
    site.categories = {"Books", " Coins ", "books"};
    NewSiteResult first = SetUpNewSite(dir.path(), site, nullptr);
    ASSERT_TRUE(first.ok());
    // Two added, and the repeated name is reported back in categoriesOnFile as it was given.
    EXPECT_EQ(first.categoriesAdded, 2);
    EXPECT_EQ(first.categoriesOnFile, std::vector<std::string>{"books"});
    site.categories.push_back("Land");
    site.pop3.port = 2;
    NewSiteResult second = SetUpNewSite(dir.path(), site, nullptr);
    ASSERT_TRUE(second.ok());
    // Of the four names, only "Land" is new. The count of 3 shows nothing was duplicated.
    EXPECT_EQ(second.categoriesAdded, 1);
    EXPECT_EQ(RecordCount<CategoryRecord>(RecordPath<CategoryRecord>(dir.path())), 3);
    // The config is rewritten with the changed POP3 port.
    EXPECT_EQ(Trim(ReadConfig(dir.path()).EmailPop3HostName), "127.0.0.1:2");
}

}  // namespace
}  // namespace gavlin
