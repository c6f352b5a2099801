/*
 * Tests MakeMainMenuPage, which writes gavlin.htm from the category and auction records and from
 * the header and footer templates named in the configuration record. The run must report its
 * heading status and then "Finished", and each page is compared with a golden file.
 */
#include <gtest/gtest.h>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"

using namespace gavlin;
using namespace gavlin::test;

TEST(MainMenuPage, CountsAndSponsors) {
    Site s;
    // Padded names, and a fourth argument that is blank, padded or short; the golden page fixes
    // how each sponsor field shows.
    s.add(Category(" Books ", "", "", ""));
    s.add(Category("Toys", "", "", " abc "));
    s.add(Category("Cars", "", "", "ab"));
    // Two items give the category in other cases and padding, and one more is not validated; the
    // golden page holds the resulting counts.
    s.add(Item("a", "books", "1"));
    s.add(Item("b", " BOOKS", "2"));
    AuctionRecord n = Item("c", "Books", "3");
    n.Validated = "N";
    s.add(n);
    s.add(Item("d", "Toys", "4"));
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeMainMenuPage(s.path(), p, m), PageResult::Finished);
    EXPECT_EQ(p.statuses, (std::vector<std::string>{"Making HTML for Main Menu", "Finished"}));
    ExpectGolden(s.page("gavlin.htm"), "main-default.htm");
}

TEST(MainMenuPage, TemplatesModesAndNoCategories) {
    // Only "N" gives the noncommercial page; "Y", lowercase "n" and a blank all give the
    // commercial one.
    for (const char* mode : {"N", "Y", "n", " "}) {
        Site s;
        ConfigRecord c = DefaultConfigRecord();
        c.CommercialMode = mode;
        c.MainMenuHeader = "  ";  // means "foobar"
        c.MainMenuFooter = "mainfoot.htm";
        s.config(c);
        s.dir.write("foobar", "<HTML><BODY>\n<h1>Site</h1>");
        s.dir.write("mainfoot.htm", "</BODY>\r\n</HTML>\r\n");
        RecordingProgress p;
        RecordingMessenger m;
        ASSERT_EQ(MakeMainMenuPage(s.path(), p, m), PageResult::Finished);
        ExpectGolden(s.page("gavlin.htm"),
                     std::string(mode) == "N" ? "main-templates-noncommercial.htm" : "main-templates-commercial.htm");
        // Reading the categories leaves an empty category file; auctions.dat is not made.
        EXPECT_TRUE(s.dir.exists("category.dat"));
        EXPECT_EQ(s.dir.read("category.dat"), "");
        EXPECT_FALSE(s.dir.exists("auctions.dat"));
        EXPECT_TRUE(m.texts.empty());
    }
}
