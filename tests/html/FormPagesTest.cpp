/*
 * Tests the registration and new item form generators against golden pages, with the default
 * configuration and with template files, and checks the exact progress steps each reports. Header
 * and footer files come from the configuration and may be missing. The item form lists the
 * category records and is still made without a category file.
 */
#include <gtest/gtest.h>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"

using namespace gavlin;
using namespace gavlin::test;

TEST(RegistrationPage, DefaultConfiguration) {
    Site s;  // header "reghead.htm" named but absent
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeRegistrationPage(s.path(), p, m), PageResult::Finished);
    EXPECT_EQ(p.statuses, (std::vector<std::string>{"Making HTML for User Registration", "Finished"}));
    // The registration page reports six percentages from 0 to 100; the item form below reports one
    // fewer.
    EXPECT_EQ(p.percents, (std::vector<int>{0, 10, 20, 50, 75, 100}));
    ExpectGolden(s.page("register.htm"), "register-default.htm");
}

TEST(RegistrationPage, TemplatesAndTrimmedAddress) {
    Site s;
    ConfigRecord c = DefaultConfigRecord();
    c.CommercialMode = "Y";
    // The site address is padded with spaces; the golden page shows how it is written.
    c.EmailAddress = " site@example.com    ";
    c.RegistrationHeader = "";                                   // means "foobar"
    c.RegistrationFooter = (s.path() / "regfoot.htm").string();  // absolute names work too
    s.config(c);
    s.dir.write("foobar", "<HTML>\r\n<BODY>");
    s.dir.write("regfoot.htm", "</BODY>\n</HTML>\n");
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeRegistrationPage(s.path(), p, m), PageResult::Finished);
    ExpectGolden(s.page("register.htm"), "register-templates.htm");
}

TEST(NewItemFormPage, CategoriesAndFixedLists) {
    Site s;
    s.add(Category(" Antiques"));
    s.add(Category(" Books  "));
    s.dir.write("itemfoot.htm", "<p>bye</p>\r\n</HTML>");
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeNewItemFormPage(s.path(), p, m), PageResult::Finished);
    EXPECT_EQ(p.statuses, (std::vector<std::string>{"Making HTML for New Auctions Input Form", "Finished"}));
    // Unlike the registration form, no step between the header and the form lines.
    EXPECT_EQ(p.percents, (std::vector<int>{0, 10, 20, 75, 100}));
    ExpectGolden(s.page("inform.htm"), "inform-categories.htm");
}

TEST(NewItemFormPage, WithoutCategoryFile) {
    Site s;
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(MakeNewItemFormPage(s.path(), p, m), PageResult::Finished);
    ExpectGolden(s.page("inform.htm"), "inform-no-categories.htm");
    // Without category.dat the form is still made, and the generator does not create the file.
    EXPECT_FALSE(s.dir.exists("category.dat"));
}
