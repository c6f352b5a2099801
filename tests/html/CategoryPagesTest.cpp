/*
 * Tests the category page generator. MakeCategoryPages writes one page per category record, named
 * cat1.htm, cat2.htm and so on by record position, and reports its steps to the progress sink.
 * Each page is compared with a golden copy. The setups cover padded and mixed-case category names,
 * an unvalidated item, odd prices and dates, a missing auction file and an empty category list.
 */
#include <gtest/gtest.h>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"

using namespace gavlin;
using namespace gavlin::test;

TEST(CategoryPages, PagesByRecordPosition) {
    Site s;
    s.dir.write("foot.htm", "<p>foot\n</BODY></HTML>");
    // The items below name this category as 'books', ' BOOKS ' and 'Books', which differ from it
    // only in case and padding.
    s.add(Category(" Books ", "", "foot.htm", "  <a href=x>Sponsor</a> "));
    s.add(Category("Toys", "", "", "ab"));
    s.add(Category("Cars", "", "", "abc"));
    AuctionRecord a = Item("aaaaaaaa.htm", "books", "<Atlas>");
    a.HighPrice = "35";
    AuctionRecord b = Item("bbbbbbbb.htm", " BOOKS ", "Bible");
    b.Validated = "y";
    b.HighPrice = "0";
    // These are edge values for the golden page: a padded minimum bid, a zero high price, and day
    // 30 in February.
    b.MinBid = " 7 ";
    b.EndHour = "09";
    b.EndMonth = "02";
    b.EndDay = "30";
    AuctionRecord hidden = Item("cccccccc.htm", "Books", "hidden");
    hidden.Validated = "n";
    // This item has a file name with '../' and a high price that is not a number.
    AuctionRecord toy = Item("../x.htm", "Toys", "Ball");
    toy.HighPrice = "abc";
    s.add(a);
    s.add(hidden);
    s.add(b);
    s.add(toy);
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeCategoryPages(s.path(), p, m), PageResult::Finished);
    // There are two statuses: the step name, then 'Finished'.
    EXPECT_EQ(p.statuses, (std::vector<std::string>{"Making HTML for Individual Categories", "Finished"}));
    ExpectGolden(s.page("cat1.htm"), "cat-books.htm");
    ExpectGolden(s.page("cat2.htm"), "cat-toys.htm");
    ExpectGolden(s.page("cat3.htm"), "cat-cars.htm");
}

TEST(CategoryPages, HeaderTemplateAndNoAuctionFile) {
    Site s;
    // A lone CR ends the first line and CR LF the second, so the header mixes line ends.
    s.dir.write("head.htm", "<HTML><BODY>\r<h1>My books</h1>\r\n");
    s.add(Category("Books", "head.htm"));
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeCategoryPages(s.path(), p, m), PageResult::Finished);
    // Without auctions.dat the table stays open and the return link is missing.
    ExpectGolden(s.page("cat1.htm"), "cat-header.htm");
    // The generator does not create auctions.dat when it is missing.
    EXPECT_FALSE(s.dir.exists("auctions.dat"));
}

TEST(CategoryPages, NoCategories) {
    Site s;
    RecordingProgress p;
    RecordingMessenger m;
    // With no categories, the generator shows one message and returns Message before it reports
    // any status.
    EXPECT_EQ(MakeCategoryPages(s.path(), p, m), PageResult::Message);
    EXPECT_EQ(m.texts, std::vector<std::string>{"No Category Listings Found!  Enter some categories at the SYSTEM - "
                                                "CATEGORY MAINTENANCE Menu"});
    EXPECT_TRUE(p.statuses.empty());
}
