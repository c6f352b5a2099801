// The pages of a site with the modern look: the name, the way back, the
// labelled fields, the times in the site's zone, index.html; and the zone
// reader against the C library's own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "HtmlFixture.h"
#include "html/ModernPages.h"
#include "html/PageGenerators.h"
#include "html/Theme.h"
#include "html/TimeZone.h"
#include "store/Settings.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// The C library's view of a moment in a zone, with TZ set for this test process only.
struct CLibrary {
    // Saves any TZ value already set, then sets the given zone and calls tzset so that localtime_r
    // uses it. The destructor restores or unsets TZ and calls tzset again, so the zone lasts only
    // for the object's scope.
    explicit CLibrary(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CLibrary() {
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Gives the offset east of UTC in seconds and the zone abbreviation for a UTC second count
    // under the current TZ. Both come from the tm_gmtoff and tm_zone fields of the POSIX C
    // library's struct tm.
    static std::pair<int, std::string> At(std::int64_t utc) {
        std::time_t t = static_cast<std::time_t>(utc);
        std::tm tm{};
        localtime_r(&t, &tm);
        return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone};
    }
    std::string saved_;
    bool had_ = false;
};

// Loads the site settings and changes the name and the zone only when the argument is non-empty,
// then saves. An empty argument therefore keeps the stored value and cannot clear it.
void Configure(const Site& s, const std::string& name, const std::string& zone) {
    Settings settings = Settings::Load(s.path());
    if (!name.empty()) settings.set("site", "name", name);
    if (!zone.empty()) settings.set("site", "time-zone", zone);
    settings.save(s.path());
}

// A site with the look: two categories, a clock with a bid by a user, a map.
void Populate(const Site& s) {
    s.add(Category("Antiques"));
    // A category name with an ampersand, and sponsor markup as the fourth argument.
    s.add(Category("Books & Maps", "", "", "<i>Sponsored</i>"));
    AuctionRecord clock = Item("abcdefgh.htm", "Antiques", "Grandfather clock");
    clock.HighPrice = "25";
    clock.HighBidder = "bob@example.com";
    clock.HighDate = "07-05-1998";
    clock.HighTime = "13";
    s.add(clock);
    AuctionRecord map = Item("mapmapma.htm", "books & maps", "Old map <1900>");
    // Month 2 with day 31 is not a calendar date.
    map.EndMonth = "02";
    map.EndDay = "31";
    s.add(map);
    s.add(User("Bob", "bob@example.com"));
    // Installs the modern look, which the page checks below depend on.
    ASSERT_NO_THROW(InstallTheme(s.path(), false));
}

// Runs make-all through RunPageCommand and returns the first message, or an empty string when
// there is none; a run that does not finish also fails the calling test.
std::string MakeAll(const Site& s) {
    RecordingProgress p;
    RecordingMessenger m;
    EXPECT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
    return m.texts.empty() ? std::string() : m.texts.front();
}

// Returns the text between the first from and the next to after it. It returns empty when either
// is missing, so a missing tag and an empty one read the same.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t a = text.find(from);
    if (a == std::string::npos) return {};
    const std::size_t b = text.find(to, a + from.size());
    return b == std::string::npos ? std::string() : text.substr(a + from.size(), b - a - from.size());
}

bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

}  // namespace

TEST(TimeZoneReader, AgreesWithTheCLibraryAndLabelsEachMoment) {
    struct Case {
        const char* zone;
        WallTime wall;
        int offset;
        const char* label;
    };
    // Each case gives a wall time in the zone, the expected offset in seconds and the label.
    // Kathmandu's 20700 is 5 hours and 45 minutes, labelled by its offset because no letters are
    // expected.
    const Case cases[] = {
        {"Europe/Berlin", {1998, 1, 5, 14, 0}, 3600, "CET"},
        {"Europe/Berlin", {2031, 7, 31, 18, 0}, 7200, "CEST"},
        {"America/New_York", {2026, 12, 13, 9, 0}, -18000, "EST"},
        {"Asia/Kathmandu", {2026, 6, 1, 12, 0}, 20700, "UTC+5:45"},
        {"UTC", {2000, 2, 29, 23, 0}, 0, "UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto zone = TimeZone::Named(c.zone);
        ASSERT_TRUE(zone.has_value());
        const std::int64_t utc = zone->toUtc(c.wall);
        // The UTC moment is the wall clock read as UTC minus the offset: 14:00 at +3600 gives
        // 13:00 UTC.
        EXPECT_EQ(utc, UtcSeconds(c.wall) - c.offset);
        EXPECT_EQ(zone->label(utc), c.label);
        const WallTime back = zone->toWall(utc);
        EXPECT_EQ(std::vector<int>({back.year, back.month, back.day, back.hour}),
                  std::vector<int>({c.wall.year, c.wall.month, c.wall.day, c.wall.hour}));
        // The machine's own zone through the C library says the same.
        CLibrary lib(c.zone);
        EXPECT_EQ(TimeZone::Machine().offsetAt(utc), c.offset);
        EXPECT_EQ(CLibrary::At(utc).first, c.offset);
        // Steps of 28800 seconds over 400 days on each side of the case's moment, so both clock
        // changes of a year are crossed in zones that have them.
        for (std::int64_t t = utc - 400LL * 86400; t < utc + 400LL * 86400; t += 86400 / 3)
            ASSERT_EQ(zone->offsetAt(t), CLibrary::At(t).first) << t;
    }
    // The hour the clocks go forward counts as before it; the hour they go back, the first time.
    const auto berlin = TimeZone::Named("Europe/Berlin");
    // 02:30 on the spring-forward day does not exist, so it is read with the earlier +3600 offset:
    // 01:30 UTC, hour 1.
    EXPECT_EQ(UtcWall(berlin->toUtc({2030, 3, 31, 2, 30})).hour, 1);
    // 02:30 on the fall-back day happens twice, and the first one, still in summer time, is taken.
    EXPECT_EQ(berlin->label(berlin->toUtc({2030, 10, 27, 2, 30})), "CEST");
    // Empty names, names that climb out of the zone directory, absolute paths, unknown names and
    // "." are all refused.
    for (const char* bad : {"", "../etc/passwd", "Europe/../../etc/passwd", "/etc/localtime", "No/Such_Zone", "."})
        EXPECT_FALSE(TimeZone::Named(bad).has_value()) << bad;
}

TEST(ModernPages, TheSiteNameAndTheWayBackOnEveryPage) {
    Site s;
    Populate(s);
    Configure(s, "Riverside Club", "Europe/Berlin");
    // An empty return means the run showed no message.
    EXPECT_EQ(MakeAll(s), "");

    const std::string menu = s.page("gavlin.htm");
    EXPECT_EQ(Between(menu, "<title>", "</title>"), "Riverside Club");
    EXPECT_TRUE(Has(menu, "<h1>Riverside Club</h1>"));
    // The second category's page is cat2.htm, and its name is escaped in the link text.
    EXPECT_TRUE(Has(menu, "<a href=\"cat2.htm\">Books &amp; Maps</a>"));
    EXPECT_TRUE(Has(menu, "<td data-label=\"Number of auctions\">1</td>"));
    EXPECT_TRUE(Has(menu, "<td><i>Sponsored</i></td>"));
    EXPECT_TRUE(Has(menu, "<!-- This Page Created by Orvantixs Gavlin 1.0 Running in "));
    // index.html is byte for byte the main menu page.
    EXPECT_EQ(s.page("index.html"), menu);

    const std::string cat = s.page("cat2.htm");
    EXPECT_EQ(Between(cat, "<title>", "</title>"), "Books &amp; Maps - Riverside Club");
    EXPECT_TRUE(Has(cat, "<h1 class=\"gv-title\">Books &amp; Maps</h1>"));
    // The uppercase listing heading is absent from the modern category page.
    EXPECT_FALSE(Has(cat, "ONGOING AUCTIONS"));
    EXPECT_TRUE(Has(cat, "<a class=\"gv-site\" href=\"gavlin.htm\">Riverside Club</a>"));
    EXPECT_TRUE(Has(cat, "<a href=\"mapmapma.htm\">Old map &lt;1900&gt;</a>"));

    const std::string item = s.page("mapmapma.htm");
    EXPECT_EQ(Between(item, "<title>", "</title>"), "Old map &lt;1900&gt; - Riverside Club");
    EXPECT_TRUE(Has(item, "<a href=\"gavlin.htm\">Main Menu</a> &rsaquo; <a href=\"cat2.htm\">Books &amp; Maps</a>"));
    // The way back is a breadcrumb of links, not a script stepping back through history.
    EXPECT_FALSE(Has(item, "history.go(-1)"));
    // Not a calendar date: shown as stored, with no time left to count.
    EXPECT_TRUE(Has(item, "<p>This Auction Ends 02/31/1998 at 2 PM</p>")) << item;
    EXPECT_FALSE(Has(item, "data-end=\""));

    // Without a name the pages say "Auctions".
    Site unnamed;
    Populate(unnamed);
    MakeAll(unnamed);
    // Without a name, the main menu title is "Auctions - Main Menu", and item titles end in
    // "Auctions".
    EXPECT_EQ(Between(unnamed.page("gavlin.htm"), "<title>", "</title>"), "Auctions - Main Menu");
    EXPECT_EQ(Between(unnamed.page("abcdefgh.htm"), "<title>", "</title>"), "Grandfather clock - Auctions");
}

TEST(ModernPages, TimesCarryTheSiteZoneAndTheMomentForTheTimeLeft) {
    Site s;
    Populate(s);
    Configure(s, "", "Europe/Berlin");
    // The item's end is wall time in the site's zone: 2 PM in a Berlin winter is 13:00 UTC in the
    // datetime attribute. Bid times are read in the machine's zone, UTC here: hour 13 in summer
    // shows as 3 PM CEST.
    CLibrary machine("UTC");  // the bids were stamped by a machine on UTC
    MakeAll(s);
    const std::string item = s.page("abcdefgh.htm");
    EXPECT_TRUE(Has(item,
                    "<p>This Auction Ends <time datetime=\"1998-01-05T13:00:00Z\">Monday, January 05, 1998 at 2 PM "
                    "CET</time></p>"))
        << item;
    // A hidden paragraph holds the end moment for the page script, which updates every 30000 ms.
    EXPECT_TRUE(Has(item, "<p class=\"gv-left\" data-end=\"1998-01-05T13:00:00Z\" hidden></p>"));
    EXPECT_TRUE(Has(item, "<dt>High Bid time</dt><dd>Sun, Jul 05, 1998 at 3 PM CEST</dd>")) << item;
    EXPECT_TRUE(Has(item, "<dt>High Bidder</dt><dd>Bob</dd>"));
    EXPECT_TRUE(Has(item, "No bid yet."));
    EXPECT_TRUE(Has(item, "setInterval(tick, 30000)"));
    const std::string cat = s.page("cat1.htm");
    EXPECT_TRUE(Has(cat, "<time datetime=\"1998-01-05T13:00:00Z\">Monday, January 05, 1998 at 2 PM CET</time>"));
    EXPECT_TRUE(Has(cat, "data-end=\"1998-01-05T13:00:00Z\""));
    EXPECT_TRUE(Has(s.page("inform.htm"), "in the site's time (CE"));

    // Noon and midnight read as people read them; an unknown zone is the machine's.
    Configure(s, "", "No/Such_Zone");
    AuctionRecord noon = Item("noonnoon.htm", "Antiques", "Lamp");
    noon.EndHour = "12";
    AuctionRecord midnight = Item("midnight.htm", "Antiques", "Vase");
    midnight.EndHour = "00";
    s.add(noon);
    s.add(midnight);
    MakeAll(s);
    // Hour 12 reads as 12 PM and hour 00 as 12 AM.
    EXPECT_TRUE(Has(s.page("noonnoon.htm"), "Monday, January 05, 1998 at 12 PM UTC</time>"));
    EXPECT_TRUE(Has(s.page("midnight.htm"), "Monday, January 05, 1998 at 12 AM UTC</time>"));
}

TEST(ModernPages, EveryFieldHasItsLabelWidthAndKind) {
    Site s;
    Populate(s);
    MakeAll(s);
    // Matches each input, select and textarea opening tag and captures its attributes; the id and
    // type patterns then search those attributes.
    const std::regex input(R"(<(input|select|textarea)\b([^>]*)>)", std::regex::icase);
    const std::regex id(R"(\bid="([^"]+)\")"), type(R"(\btype="?([a-z]+))", std::regex::icase);
    for (const char* page : {"register.htm", "inform.htm", "abcdefgh.htm"}) {
        SCOPED_TRACE(page);
        const std::string text = s.page(page);
        int fields = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), input); it != std::sregex_iterator(); ++it) {
            const std::string attributes = (*it)[2];
            std::smatch t, i;
            // Hidden and submit inputs need no label and are skipped. The type may be unquoted, as
            // in type=hidden.
            if (std::regex_search(attributes, t, type) && (t[1] == "hidden" || t[1] == "submit")) continue;
            ++fields;
            ASSERT_TRUE(std::regex_search(attributes, i, id)) << attributes;
            // Every other field must carry an id with a label naming it.
            EXPECT_TRUE(Has(text, "<label for=\"" + i[1].str() + "\">")) << attributes;
        }
        // Each page must have at least three labelled fields.
        EXPECT_GE(fields, 3);
    }
    struct Expect {
        const char* page;
        const char* piece;
    };
    const Expect expected[] = {
        {"register.htm", "name=\"EMAIL\" autocomplete=\"email\" required>"},
        {"register.htm", "type=\"email\""},
        {"register.htm",
         "<input type=\"password\" id=\"gv-password\" name=\"PASSWORD\" maxlength=\"10\" autocomplete=\"new-password\" "
         "aria-describedby=\"gv-password-hint\" required>"},
        {"register.htm", "<span class=\"gv-hint\" id=\"gv-alias-hint\">at most 30 characters</span>"},
        {"register.htm", "name=\"ADDRESS\" maxlength=\"75\" autocomplete=\"street-address\""},
        {"register.htm", "name=\"REALNAME\" maxlength=\"30\" autocomplete=\"name\""},
        {"inform.htm", "<span class=\"gv-hint\" id=\"gv-itemname-hint\">at most 25 characters</span>"},
        {"inform.htm", "name=\"ITEMNAME\" maxlength=\"25\""},
        {"inform.htm", "autocomplete=\"current-password\""},
        {"inform.htm", "title=\"An amount like 32.50\" required>"},
        {"inform.htm", "        <OPTION> Books & Maps"},
        {"inform.htm", "<TEXTAREA name=\"DESCRIPTION\" id=\"gv-description\" rows=10 cols=40 maxlength=\"5000\""},
        {"abcdefgh.htm",
         "<input type=\"text\" id=\"gv-itembid\" name=\"ITEMBID\" value=\"26\" maxlength=\"10\" "
         "aria-describedby=\"gv-itembid-hint\" inputmode=\"decimal\" pattern=\"[0-9]+([.][0-9]+)?\" title=\"An amount "
         "like 32.50\" required>"},
        {"abcdefgh.htm", "<INPUT type=hidden name=\"IDENTIFICATION\" value=\"abcdefgh.htm\">"},
    };
    for (const Expect& e : expected) EXPECT_TRUE(Has(s.page(e.page), e.piece)) << e.page << ": " << e.piece;
}

TEST(ModernPages, IndexHtmlIsMadeAndListedOnlyWithTheLookAndNeverOverAnOperatorsOwn) {
    Site plain;
    plain.add(Category("Antiques"));
    plain.add(Item("abcdefgh.htm", "Antiques", "Clock"));
    MakeAll(plain);
    EXPECT_FALSE(plain.hasPage("index.html"));
    // PagesMakeAllWrites lists the pages a make-all run writes; without the look, index.html is
    // neither listed nor made.
    const auto plainList = PagesMakeAllWrites(plain.path());
    EXPECT_EQ(std::count(plainList.begin(), plainList.end(), "index.html"), 0);

    Site s;
    Populate(s);
    auto list = PagesMakeAllWrites(s.path());
    // With the look, these are the last four names, in this order.
    EXPECT_EQ(std::vector<std::string>(list.end() - 4, list.end()),
              (std::vector<std::string>{"gavlin.htm", "index.html", "inform.htm", "register.htm"}));
    MakeAll(s);
    // After a rename, make-all rewrites the index.html it made itself.
    Configure(s, "Renamed", "");
    MakeAll(s);
    EXPECT_TRUE(Has(s.page("index.html"), "<h1>Renamed</h1>"));

    // Once the file holds other content, it is no longer listed, and make-all leaves it byte for
    // byte.
    s.dir.write("HTML/index.html", "<p>Our club</p>\r\n");
    list = PagesMakeAllWrites(s.path());
    EXPECT_EQ(std::count(list.begin(), list.end(), "index.html"), 0);
    MakeAll(s);
    EXPECT_EQ(s.page("index.html"), "<p>Our club</p>\r\n");
}
