/*
 * Tests MakeItemPages, which writes pages under HTML/ from the auction, category and user records
 * of a site directory. Each test builds a Site of records and template files, runs the generator
 * with recording doubles for progress and messages, then checks the page against a golden file or
 * checks the result, statuses, percentages and texts. The tests expect Finished after a normal run
 * and Message with one text when there is nothing to make. They expect Failed with one text naming
 * the file when a template cannot be read or a page cannot be written.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// Passes only the site directory; the generator reads the records there and writes the HTML/ pages
// below it.
PageResult MakeItems(const Site& s, RecordingProgress& p, RecordingMessenger& m) {
    return MakeItemPages(s.path(), p, m);
}

}  // namespace

TEST(ItemPages, PageWithoutBidsOrTemplates) {
    Site s;
    s.add(Category("Books"));
    s.add(Item("abcdefgh.htm", "Books", "Old map"));
    RecordingProgress p;
    RecordingMessenger m;
    EXPECT_EQ(MakeItems(s, p, m), PageResult::Finished);
    ExpectGolden(s.page("abcdefgh.htm"), "item-plain.htm");
    // Only the heading status and then "Finished" are recorded.
    EXPECT_EQ(p.statuses, (std::vector<std::string>{"Making HTML for Individual Bid Items", "Finished"}));
    EXPECT_TRUE(m.texts.empty());
    // Progress starts at 0 and ends at 100.
    EXPECT_EQ(p.percents.front(), 0);
    EXPECT_EQ(p.percents.back(), 100);
    // The first bidder lookup leaves an empty user file behind.
    EXPECT_TRUE(s.dir.exists("reguser.dat"));
}

TEST(ItemPages, PictureBidsAliasesAndTemplates) {
    Site s;
    // Header lines end at CR LF, LF and CR; the last one has no line end.
    s.dir.write("head.htm", "<HTML>\r\n<BODY bgcolor=white>\n<H6>top</H6>\rlast");
    // The category name is padded and in a different case from the item's "BOOKS". The footer
    // names a file that is never written, and the golden page fixes what the page gets in that
    // case.
    s.add(Category("  books ", "head.htm", "nofooter.htm"));
    s.add(User("Ann", "ann@example.com"));
    s.add(User("Bob", "bob@example.com"));
    // This user's address differs from Ann's only in letter case, as does the padded high bidder's
    // address; the golden page fixes which alias is shown.
    s.add(User("Second Ann", "ANN@example.com"));
    AuctionRecord a = Item(" picture.htm", "BOOKS", "Atlas");
    a.Validated = "y";
    a.ImageURL = " http://x/a.jpg ";
    a.Description = "  Big  atlas ";
    a.MinBid = " 10 ";
    a.HighPrice = "25.5";
    a.HighBidder = " ann@EXAMPLE.com";
    a.HighDate = "12-05-1998";
    a.HighTime = "09";
    a.LastPrice = "20";
    a.LastBidder = "bob@example.com";
    // The last bid falls on a leap day, written with slashes instead of dashes.
    a.LastDate = "02/29/2000";
    a.LastTime = "23";
    a.EndHour = "00";
    s.add(a);
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeItems(s, p, m), PageResult::Finished);
    ExpectGolden(s.page("picture.htm"), "item-picture-bids-templates.htm");
}

// Bidders who are no longer users blank their box; the suggestion then
// starts from the minimum bid. Address keys are cut to the field's 25 characters.
TEST(ItemPages, SuggestedBidAndUnknownBidders) {
    // Each case gives the high price, the high bidder, the minimum bid, the expected value in the
    // bid box and whether the high-bid line appears.
    struct Case {
        std::string high, bidder, min, suggested;
        bool shown;
    };
    int caseNo = 1;
    // With a known bidder, high 30 under minimum 50 suggests 51, and high 60 suggests 61: one more
    // than the larger value. The unknown bidder in case three drops the high price, so the
    // suggestion is 51 from the minimum. A non-numeric minimum "abc" with high 12 gives 13, and
    // 1234567890 gives 1234567891.
    for (const Case& c :
         {Case{"30", "ann@example.com", "50", "51", true}, Case{"60", "ann@example.com", "50", "61", true},
          Case{"60", "gone@example.com", "50", "51", false},
          Case{"12", "averyveryverylongaddress@example.com", "abc", "13", true},
          Case{"1234567890", "ann@example.com", "1", "1234567891", true}}) {
        Site s;
        s.add(Category("Books"));
        s.add(User("Ann", "ann@example.com"));
        s.add(User("Long", "averyveryverylongaddress@example.com"));
        AuctionRecord a = Item("abcdefgh.htm", "Books", "Map");
        a.HighPrice = c.high;
        a.HighBidder = c.bidder;
        a.HighDate = "12-05-1998";
        a.HighTime = "14";
        a.MinBid = c.min;
        s.add(a);
        RecordingProgress p;
        RecordingMessenger m;
        ASSERT_EQ(MakeItems(s, p, m), PageResult::Finished);
        ExpectGolden(s.page("abcdefgh.htm"), "item-suggested-" + std::to_string(caseNo++) + ".htm");
        const std::string page = s.page("abcdefgh.htm");
        // The markup is matched exactly, with no space between the name attribute and value.
        EXPECT_NE(page.find("name=\"ITEMBID\"value=\"" + c.suggested + "\""), std::string::npos) << c.high;
        // The high-bid line, ending in CR LF, is present only when the bidder is still a user.
        EXPECT_EQ(page.find("High Bid: " + c.high + "\r\n") != std::string::npos, c.shown) << c.high << " " << c.bidder;
    }
}

TEST(ItemPages, EmptyBidderMatchesUserWithBlankAddress) {
    Site s;
    s.add(Category("Books"));
    // This user has a blank address. The item sets a high price but no bidder, and the golden page
    // shows how that empty bidder is matched.
    s.add(User("Nobody", ""));
    AuctionRecord a = Item("abcdefgh.htm", "Books", "Map");
    a.HighPrice = "5";
    s.add(a);
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeItems(s, p, m), PageResult::Finished);
    ExpectGolden(s.page("abcdefgh.htm"), "item-blank-bidder.htm");
}

// Visitors' values cannot become markup on the site; the operator's own
// templates and address pass unchanged.
TEST(ItemPages, VisitorValuesAreEscaped) {
    Site s;
    ConfigRecord c = DefaultConfigRecord();
    c.EmailAddress = "bids&<b>@example.com";
    s.config(c);
    s.add(Category("Books"));
    s.add(User("<i>Eve\"", "eve@example.com"));
    AuctionRecord a = Item("abcdefgh.htm", "Books", "<script>x</script>");
    a.Description = "Tom & \"Jerry\" <b>";
    // This value tries to close its attribute's quote and add an attribute of its own.
    a.ImageURL = "x\" onerror=\"alert(1)";
    a.MinBid = "<1>";
    a.HighPrice = "2&";
    a.HighBidder = "eve@example.com";
    a.HighDate = "<today>";
    a.HighTime = "<9";
    a.EndMonth = "<1";
    s.add(a);
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeItems(s, p, m), PageResult::Finished);
    ExpectGolden(s.page("abcdefgh.htm"), "item-escaped.htm");
}

TEST(ItemPages, WhichItemsGetPages) {
    Site s;
    s.add(Category("Books"));
    s.add(Category("Toys"));
    AuctionRecord notValidated = Item("nnnnnnnn.htm", "Books", "N");
    // An item marked "N" gets no new page, and its existing page below is neither rewritten nor
    // deleted.
    notValidated.Validated = "N";
    AuctionRecord blankFlag = Item("bbbbbbbb.htm", "Books", "B");
    // A blank validation flag also gets no page.
    blankFlag.Validated = " ";
    s.add(notValidated);
    s.add(blankFlag);
    s.add(Item("cccccccc.htm", "Cars", "no such category"));
    // A page name with a parent-directory step writes nothing, either under HTML/ or in the site
    // directory above it.
    s.add(Item("../evil.htm", "Books", "unsafe"));
    s.add(Item("   ", "Books", "blank name"));
    // A padded category name still finds the Toys category.
    s.add(Item("tttttttt.htm", " toys", "ok"));
    s.dir.write("HTML/nnnnnnnn.htm", "old page");
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeItems(s, p, m), PageResult::Finished);
    EXPECT_EQ(s.page("nnnnnnnn.htm"), "old page");
    EXPECT_FALSE(s.hasPage("bbbbbbbb.htm"));
    EXPECT_FALSE(s.hasPage("cccccccc.htm"));
    EXPECT_FALSE(s.dir.exists("evil.htm"));
    EXPECT_TRUE(s.hasPage("tttttttt.htm"));
    auto html = std::filesystem::directory_iterator(s.path() / "HTML");
    // Exactly two entries are left: the untouched old page and tttttttt.htm.
    EXPECT_EQ(std::distance(html, std::filesystem::directory_iterator()), 2);
}

// Two categories of the same name: the page carries the later one's templates.
// Two items sharing a page name: the page is the one written last.
TEST(ItemPages, RepeatedCategoriesAndPageNames) {
    Site s;
    s.dir.write("h1.htm", "first\r\n");
    s.dir.write("h2.htm", "second\r\n");
    s.add(Category("Books", "h1.htm"));
    s.add(Category("Toys", "h1.htm"));
    // "BOOKS" matches "Books" regardless of case, so twocats1.htm gets the later category's header
    // h2.htm.
    s.add(Category("BOOKS", "h2.htm"));
    s.add(Item("samename.htm", "Books", "in books"));
    s.add(Item("samename.htm", "Toys", "in toys"));
    s.add(Item("twocats1.htm", "Books", "twice"));
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeItems(s, p, m), PageResult::Finished);
    ExpectGolden(s.page("twocats1.htm"), "item-repeated-category.htm");
    // In category order the Books item (third category) is written after the Toys item.
    ExpectGolden(s.page("samename.htm"), "item-repeated-name.htm");
}

TEST(ItemPages, NothingToDo) {
    struct Case {
        bool categories, auctions;
        std::string message;
    };
    for (const Case& c : {Case{false, true,
                               "No Category Listings Found!  Enter some categories at the SYSTEM - CATEGORY "
                               "MAINTENANCE Menu"},
                          Case{true, false, "No Auctions Found!"}}) {
        Site s;
        if (c.categories) s.add(Category("Books"));
        if (c.auctions) s.add(Item("abcdefgh.htm", "Books", "x"));
        if (!c.auctions) s.dir.write("auctions.dat", "x");  // shorter than 2 bytes
        RecordingProgress p;
        RecordingMessenger m;
        // No status is recorded, so the message comes before any progress is reported.
        EXPECT_EQ(MakeItems(s, p, m), PageResult::Message);
        EXPECT_EQ(m.texts, std::vector<std::string>{c.message});
        EXPECT_TRUE(p.statuses.empty());
        EXPECT_FALSE(s.hasPage("abcdefgh.htm"));
    }
}

TEST(ItemPages, UnwritablePageEndsWithMessageNamingIt) {
    Site s;
    s.add(Category("Books"));
    s.add(Item("aaaaaaaa.htm", "Books", "first"));
    s.add(Item("bbbbbbbb.htm", "Books", "second"));
    // A directory in the place of the second page cannot be replaced.
    std::filesystem::create_directories(s.path() / "HTML/bbbbbbbb.htm/x");
    RecordingProgress p;
    RecordingMessenger m;
    // This run fails rather than reporting Message, and the one text names the blocked page's full
    // path.
    EXPECT_EQ(MakeItems(s, p, m), PageResult::Failed);
    ASSERT_EQ(m.texts.size(), 1u);
    EXPECT_NE(m.texts[0].find((s.path() / "HTML/bbbbbbbb.htm").string()), std::string::npos) << m.texts[0];
    // The page written before the failure stays in place, and the last status is not "Finished".
    EXPECT_TRUE(s.hasPage("aaaaaaaa.htm"));
    EXPECT_NE(p.statuses.back(), "Finished");
}

TEST(ItemPages, ReadOnlyPageDirectory) {
    Site s;
    s.add(Category("Books"));
    s.add(Item("aaaaaaaa.htm", "Books", "first"));
    OpenForNobody(s.path());
    std::filesystem::permissions(s.path(), std::filesystem::perms::all);
    // Only the owner may write into HTML/; others may read it and enter it. A run as another user
    // can therefore reach the directory but cannot create a page in it.
    std::filesystem::permissions(s.path() / "HTML", std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::others_read |
                                                        std::filesystem::perms::others_exec);
    // The lambda's return codes 1 to 3 tell which check failed, and 0 means all passed.
    int r = RunAsNobody([&] {
        RecordingProgress p;
        RecordingMessenger m;
        if (MakeItemPages(s.path(), p, m) != PageResult::Failed) return 1;
        if (m.texts.size() != 1) return 2;
        return m.texts[0].find((s.path() / "HTML/aaaaaaaa.htm").string()) == std::string::npos ? 3 : 0;
    });
    EXPECT_EQ(r, 0);
}

TEST(ItemPages, UnreadableTemplateEndsWithMessageNamingIt) {
    Site s;
    // A directory in the place of the header template cannot be read as a file.
    std::filesystem::create_directory(s.path() / "head.htm");
    s.add(Category("Books", "head.htm"));
    s.add(Item("aaaaaaaa.htm", "Books", "first"));
    RecordingProgress p;
    RecordingMessenger m;
    EXPECT_EQ(MakeItems(s, p, m), PageResult::Failed);
    ASSERT_EQ(m.texts.size(), 1u);
    EXPECT_NE(m.texts[0].find((s.path() / "head.htm").string()), std::string::npos) << m.texts[0];
}

// A disk that fills up half-way through a page: the message names the page
// and no cut-off page is left for the upload.
TEST(ItemPages, FullDiskLeavesNoCutOffPage) {
    Site s;
    s.add(Category("Books"));
    s.add(Item("aaaaaaaa.htm", "Books", "first"));
    RecordingProgress p;
    RecordingMessenger m;
    PageResult r = [&] {
        // The limit lives only inside the lambda, so it is gone before the checks below run; under
        // it the page write stops part way.
        FileSizeLimit full(1000);
        return MakeItems(s, p, m);
    }();
    EXPECT_EQ(r, PageResult::Failed);
    ASSERT_EQ(m.texts.size(), 1u);
    EXPECT_NE(m.texts[0].find((s.path() / "HTML/aaaaaaaa.htm").string()), std::string::npos) << m.texts[0];
    // No file is left under the page's name.
    EXPECT_FALSE(s.hasPage("aaaaaaaa.htm"));
}
