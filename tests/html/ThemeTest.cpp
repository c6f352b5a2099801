// The modern look as a site gets it: the template files and names it writes,
// what it never overwrites, a new site starting with it, and the readable
// form messages its script builds being examined like the browser's own.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "HtmlFixture.h"
#include "cli/Cli.h"
#include "html/PageGenerators.h"
#include "html/Theme.h"
#include "mail/MailExchange.h"
#include "store/NoticeSettings.h"
#include "store/Text.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

struct CliRun {
    int rc;
    std::string out, err;
};

CliRun Cli(const std::filesystem::path& dir, const std::string& command, std::vector<std::string> options = {}) {
    std::ostringstream out, err;
    RunOptions run;
    run.commandOptions = std::move(options);
    int rc = RunCommand(command, dir, out, err, run);
    return {rc, out.str(), err.str()};
}

std::string ThemeText(const std::string& name) {
    for (const auto& f : ThemeFiles())
        if (f.name == name) return f.text;
    ADD_FAILURE() << "no theme file " << name;
    return {};
}

std::vector<CategoryRecord> Categories(const std::filesystem::path& dir) {
    return ReadAllRecords<CategoryRecord>(RecordPath<CategoryRecord>(dir));
}

// A page written with the look: the theme's header with the page's own title
// (and the look's additions before its end), the theme's footer at the end.
void ExpectThemedPage(const std::string& text, const std::string& header, const std::string& footer) {
    const std::size_t title = header.find("<title>"), styles = header.find("</title>"), end = header.find("</head>");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(0, title), header.substr(0, title));
    EXPECT_NE(text.find(header.substr(styles, end - styles)), std::string::npos);
    ASSERT_GE(text.size(), footer.size());
    EXPECT_EQ(text.substr(text.size() - footer.size()), footer);
}

struct StatusLines : StatusLog {
    void addLine(const std::string&) override {}
};

}  // namespace

TEST(Theme, FilesArePlainAsciiPagesWithViewportCharsetTitleAndScript) {
    ASSERT_EQ(ThemeFiles().size(), 8u);
    for (const auto& f : ThemeFiles()) {
        SCOPED_TRACE(f.name);
        for (std::size_t i = 0; i < f.text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(f.text[i]);
            ASSERT_TRUE((c >= 32 && c < 127) || c == '\r' || (c == '\n' && i > 0 && f.text[i - 1] == '\r'))
                << "byte " << int(c) << " at " << i;
        }
        const bool header = f.name.find("head") != std::string::npos;
        if (header) {
            EXPECT_EQ(f.text.rfind("<!DOCTYPE html>\r\n", 0), 0u);
            EXPECT_NE(f.text.find("<meta charset=\"iso-8859-1\">"), std::string::npos);
            EXPECT_NE(f.text.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
                      std::string::npos);
            EXPECT_NE(f.text.find("<title>Auctions"), std::string::npos);
            EXPECT_NE(f.text.find("<body>"), std::string::npos);
        } else {
            EXPECT_NE(f.text.find("If no mail window opened, paste this into a new message to "), std::string::npos);
            const std::string end = "</body>\r\n</html>\r\n";
            EXPECT_EQ(f.text.substr(f.text.size() - end.size()), end);
        }
    }
}

TEST(Theme, InstallWritesFilesAndNamesAndThePagesUseThem) {
    Site s;
    s.add(Category("Antiques", "own.htm", "ownfoot.htm"));
    s.add(Category("Books"));
    s.add(Item("abcdefgh.htm", "Books", "Atlas"));
    ConfigRecord before = ReadConfig(s.path());
    before.MainMenuHeader = "Mheader.htm";
    s.config(before);
    EXPECT_FALSE(ThemeInUse(s.path()));

    CliRun r = Cli(s.path(), "theme", {"install"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out,
              "Wrote 8 template files; the configuration and 2 categories use the modern look.\n"
              "Run 'gavlin make-all' to write the pages with it.\n");
    for (const auto& f : ThemeFiles()) EXPECT_EQ(s.dir.read(f.name), f.text) << f.name;
    const ConfigRecord after = ReadConfig(s.path());
    EXPECT_EQ(Trim(after.MainMenuHeader), "mainhead.htm");
    EXPECT_EQ(Trim(after.ItemsFooter), "itemfoot.htm");
    EXPECT_EQ(after.EmailAddress, before.EmailAddress);
    for (const auto& c : Categories(s.path())) {
        EXPECT_EQ(Trim(c.CatHeader), "cathead.htm");
        EXPECT_EQ(Trim(c.CatFooter), "catfoot.htm");
    }
    EXPECT_TRUE(ThemeInUse(s.path()));
    EXPECT_EQ(Cli(s.path(), "theme").out, "The site uses the modern look.\n");

    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
    const std::pair<const char*, const char*> pages[] = {{"gavlin.htm", "mainhead.htm"},
                                                         {"register.htm", "reghead.htm"},
                                                         {"inform.htm", "itemhead.htm"},
                                                         {"cat2.htm", "cathead.htm"},
                                                         {"abcdefgh.htm", "cathead.htm"}};
    for (const auto& [page, head] : pages) {
        SCOPED_TRACE(page);
        const std::string text = s.page(page);
        ExpectThemedPage(text, ThemeText(head), ThemeText("catfoot.htm"));
        EXPECT_EQ(text.find("<HTML>"), std::string::npos);
    }

    // Installing again changes nothing and writes nothing.
    r = Cli(s.path(), "theme", {"install"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Wrote 0 template files"), std::string::npos);
}

TEST(Theme, AnOperatorsOwnFileStopsTheInstallBeforeAnythingChanges) {
    Site s;
    s.add(Category("Antiques", "own.htm", "ownfoot.htm"));
    s.dir.write("reghead.htm", "<HTML><BODY bgcolor=pink>\r\n");
    const std::string config = s.dir.read("config.dat"), categories = s.dir.read("category.dat");

    CliRun r = Cli(s.path(), "theme", {"install"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("would replace:\n  " + (s.path() / "reghead.htm").string() + "\nNothing"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Nothing was changed."), std::string::npos);
    EXPECT_EQ(s.dir.read("reghead.htm"), "<HTML><BODY bgcolor=pink>\r\n");
    EXPECT_FALSE(s.dir.exists("mainhead.htm"));
    EXPECT_EQ(s.dir.read("config.dat"), config);
    EXPECT_EQ(s.dir.read("category.dat"), categories);

    // The window asks; a yes replaces it.
    InstallTheme(s.path(), true);
    EXPECT_EQ(s.dir.read("reghead.htm"), ThemeText("reghead.htm"));
    EXPECT_TRUE(ThemeInUse(s.path()));
}

TEST(Theme, ANewSiteStartsWithItAndAnExistingSiteKeepsItsPages) {
    TempDir fresh;
    fresh.write("cathead.htm", "mine\r\n");
    CliRun r = Cli(fresh.path(), "make-main");
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const auto& f : ThemeFiles()) {
        if (f.name != "cathead.htm") {
            EXPECT_EQ(fresh.read(f.name), f.text) << f.name;
        }
    }
    EXPECT_EQ(fresh.read("cathead.htm"), "mine\r\n");
    EXPECT_EQ(fresh.read("HTML/gavlin.htm").rfind(ThemeText("mainhead.htm"), 0), 0u);
    // A new site also answers its visitors.
    const NoticeSettings notices = NoticeSettings::Load(fresh.path());
    EXPECT_TRUE(notices.receipts && notices.outbid);

    // A site whose config.dat exists gets no files, and its pages stay as they were.
    Site existing;
    CliRun made = Cli(existing.path(), "make-main");
    ASSERT_EQ(made.rc, 0) << made.err;
    for (const auto& f : ThemeFiles()) EXPECT_FALSE(existing.dir.exists(f.name)) << f.name;
    EXPECT_FALSE(existing.dir.exists("gavlin.ini"));
    EXPECT_EQ(
        existing.page("gavlin.htm").rfind("<HTML><BODY>\r\n<center><h2><b>MAIN MENU</b></h2></center><br>\r\n", 0), 0u);
    EXPECT_EQ(Cli(existing.path(), "theme").out,
              "The site does not use the modern look.\n"
              "'gavlin theme install' installs it; 'make-all' then writes the pages with it.\n");
}

// The script's readable message (NAME=value& lines, blanks kept on short
// lines, "+" on long ones, %XX for what the examination would misread) and
// the browser's own URL-encoded body must store the same bytes.
TEST(Theme, ReadableFormMessagesAreExaminedLikeTheBrowsersEncodedOnes) {
    const std::string head = "From: ann@example.com\r\nTo: auctions@example.com\r\nSubject: Registration\r\n\r\n";
    const std::string longAddress = "1 Main Street, Apartment 22, Springfield, on the hill by the old mill";
    const std::string readable = head +
                                 "GAVLIN=REGISTER&\r\n"
                                 "ALIAS=Ann Smith&\r\n"
                                 "EMAIL=ann@example.com&\r\n"
                                 "PASSWORD=p%2Bw%25%3Dx&\r\n"
                                 "REALNAME=Zo%EB %26%238364%3B&\r\n"
                                 "ADDRESS=1+Main+Street,+Apartment+22,+Springfield,+on+the+hill+by+the+old+mill&\r\n"
                                 "CITY=&\r\n"
                                 "PHONE=555 12 34&\r\n";
    const std::string encoded = head +
                                "GAVLIN=REGISTER&ALIAS=Ann+Smith&EMAIL=ann%40example.com&PASSWORD=p%2Bw%25%3Dx&"
                                "REALNAME=Zo%EB+%26%238364%3B&ADDRESS=1+Main+Street%2C+Apartment+22%2C+Springfield%2C+"
                                "on+the+hill+by+the+old+mill&CITY=&PHONE=555+12+34\r\n";
    // A mail program that sends quoted-printable, with a soft line break.
    const std::string quoted = head +
                               "GAVLIN=3DREGISTER&\r\nALIAS=3DAnn Smith&\r\nEMAIL=3Dann@example.com&\r\n"
                               "PASSWORD=3Dp%2Bw%25%3Dx&\r\nREALNAME=3DZo%EB %26%238364%3B&\r\n"
                               "ADDRESS=3D1+Main+Street,+Apartment+22,+Springfield,+on+the+hi=\r\n"
                               "ll+by+the+old+mill&\r\nCITY=3D&\r\nPHONE=3D555 12 34&\r\n";
    std::vector<std::string> stored;
    for (const std::string* message : {&encoded, &readable, &quoted}) {
        Site s;
        s.dir.write("1.msg", *message);
        StatusLines log;
        ExamineMessageFiles(s.path(), log);
        stored.push_back(s.dir.read("reguser.dat"));
    }
    ASSERT_EQ(stored[0].size(), static_cast<std::size_t>(UserRecord::Length));
    const UserRecord u = DecodeRecord<UserRecord>(stored[0]);
    EXPECT_EQ(Trim(u.Alias), "Ann Smith");
    EXPECT_EQ(Trim(u.Password), "p+w%=x");
    EXPECT_EQ(Trim(u.RealName), "Zo\xEB &#8364;");
    EXPECT_EQ(Trim(u.Address), longAddress);
    EXPECT_EQ(Trim(u.Phone), "555 12 34");
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
}

// A category added after the look was installed, its boxes left empty, gets
// the look on its page and its items' pages; `theme` names the pages that
// still lack it and says why.
TEST(Theme, ABlankCategoryGetsTheLookOfASiteThatUsesIt) {
    Site s;
    s.add(Category("Antiques"));
    ASSERT_EQ(Cli(s.path(), "theme", {"install"}).rc, 0);
    s.add(Category("Books"));  // added later, header and footer left blank
    s.add(Category("Toys", "", "catfoot.htm"));
    s.add(Item("abcdefgh.htm", "Books", "Atlas"));
    s.add(Item("toyboxes.htm", "Toys", "Ball"));
    EXPECT_EQ(Cli(s.path(), "theme").out, "The site uses the modern look.\n");

    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
    const std::string header = ThemeText("cathead.htm"), footer = ThemeText("catfoot.htm");
    for (const char* page : {"cat1.htm", "cat2.htm", "cat3.htm", "abcdefgh.htm", "toyboxes.htm"}) {
        SCOPED_TRACE(page);
        const std::string text = s.page(page);
        ExpectThemedPage(text, header, footer);
        EXPECT_EQ(text.find("<HTML><BODY>"), std::string::npos);
    }
    // The record keeps what the operator typed.
    EXPECT_EQ(Trim(Categories(s.path())[1].CatHeader), "");
    EXPECT_EQ(Cli(s.path(), "theme").out, "The site uses the modern look.\n");

    // A category naming templates of its own keeps them and is named; a page
    // written before the look came is named until it is made again.
    s.dir.write("own.htm", "<HTML><BODY bgcolor=pink>\r\n");
    s.add(Category("Coins", "own.htm"));
    s.dir.write("HTML/cat1.htm", "<HTML><BODY>\r\n<center><h2><b>Antiques</b></h2></center><br>\r\n");
    s.dir.write("HTML/register.htm", "<!DOCTYPE html><META NAME=\"Viewport\" content=\"width=device-width\">\r\n");
    const CliRun r = Cli(s.path(), "theme");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "The site uses the modern look.\n"
              "These pages do not have it:\n"
              "  cat4.htm: the category \"Coins\" names own.htm and catfoot.htm as its header and footer, for its "
              "items' pages too\n"
              "  cat1.htm: written without it; making the pages again gives it the look\n"
              "'gavlin theme install' gives every category the look; 'gavlin make-all' writes the pages again.\n");

    ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
    EXPECT_EQ(s.page("cat4.htm").rfind("<HTML><BODY bgcolor=pink>\r\n<center><h3>", 0), 0u);
    const std::vector<PageWithoutTheme> left = PagesWithoutTheme(s.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].page, "cat4.htm");
}

// A site that does not use the look, whatever pieces of it lie about, writes
// a blank category's pages exactly as a plain site does.
TEST(Theme, ASiteWithoutTheLookKeepsItsBlankCategoriesPagesByteForByte) {
    auto make = [](const Site& s) {
        s.add(Category("Books"));
        s.add(Item("abcdefgh.htm", "Books", "Atlas"));
        RecordingProgress p;
        RecordingMessenger m;
        EXPECT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
        return std::pair{s.page("cat1.htm"), s.page("abcdefgh.htm")};
    };
    Site plain;
    const auto expected = make(plain);
    EXPECT_EQ(expected.first.rfind("<HTML><BODY>\r\n<center><h2><b>Books</b></h2></center><br>\r\n", 0), 0u);

    const std::function<void(Site&)> cases[] = {
        // The operator's own files under the theme's category names.
        [](Site& s) {
            s.dir.write("cathead.htm", "<HTML><BODY bgcolor=pink>\r\n");
            s.dir.write("catfoot.htm", "</BODY></HTML>\r\n");
        },
        // The theme's files, but the configuration names a main menu header of its own.
        [](Site& s) {
            WriteThemeFiles(s.path(), false);
            ConfigRecord c = ReadConfig(s.path());
            c.MainMenuHeader = "own.htm";
            s.config(c);
        },
        // The theme's files, one of them changed by the operator.
        [](Site& s) {
            WriteThemeFiles(s.path(), false);
            s.dir.write("mainhead.htm", ThemeText("mainhead.htm") + "<p>mine\r\n");
        },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Site s;
        cases[i](s);
        EXPECT_EQ(make(s), expected);
        const CliRun r = Cli(s.path(), "theme");
        EXPECT_EQ(r.out.rfind("The site does not use the modern look.\n", 0), 0u);
        EXPECT_TRUE(PagesWithoutTheme(s.path()).empty());
    }
}
