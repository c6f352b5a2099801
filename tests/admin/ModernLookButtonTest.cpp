// "Use the modern look" in the configuration window: it asks before it
// replaces an operator's own template file, writes the files and the
// categories' names at once, and leaves the six names in the boxes for Save.
#include <QLineEdit>

#include "AdminFixture.h"
#include "html/Theme.h"
#include "platform/QtMessenger.h"
#include "shell/frmConfig.h"
#include "store/AppDir.h"
#include "store/Text.h"

namespace gavlin::test {
namespace {

TEST(ModernLookButton, AsksBeforeReplacingAndSaveStoresTheNames) {
    // Cancel must leave everything as it was; Ok must write the files and the category names.
    for (MsgResult answer : {MsgResult::Cancel, MsgResult::Ok}) {
        TempDir dir;
        ConfigRecord config = DefaultConfigRecord();
        config.ItemsFooter = "foot.htm";
        WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, config);
        AppendRecord(RecordPath<CategoryRecord>(dir.path()), CategoryRecord{"Coins", "", "", ""});
        // The operator's own footer file is what makes the button ask first.
        dir.write("mainfoot.htm", "<p>mine</p>\r\n");
        std::vector<ShownMessage> shown;
        // Only the OkCancel question gets the answer under test; any other box is answered Ok.
        SetMessageHandlerForTests([&](const ShownMessage& m) {
            shown.push_back(m);
            return m.buttons == MsgButtons::OkCancel ? answer : MsgResult::Ok;
        });
        {
            frmConfig window(dir.path());
            Click(&window, "cmdModernLook");
            ASSERT_GE(shown.size(), 1u);
            EXPECT_EQ(shown[0].buttons, MsgButtons::OkCancel);
            // The question names the full path of the file it would replace.
            EXPECT_NE(shown[0].text.find((dir.path() / "mainfoot.htm").string()), std::string::npos) << shown[0].text;
            // Read right after the click, so it shows what the button wrote by itself, before any
            // Save.
            const auto category = ReadRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir.path()), 1);
            if (answer == MsgResult::Cancel) {
                EXPECT_EQ(shown.size(), 1u);
                EXPECT_EQ(dir.read("mainfoot.htm"), "<p>mine</p>\r\n");
                EXPECT_FALSE(dir.exists("cathead.htm"));
                EXPECT_EQ(Trim(category.CatHeader), "");
                EXPECT_EQ(Child<QLineEdit>(&window, "txtItemsFooter")->text().trimmed(), "foot.htm");
                // The continue leaves the scope, which destroys the window, and skips the Save and
                // the ThemeInUse check below.
                continue;
            }
            ASSERT_EQ(shown.size(), 2u);
            // The second box counts the categories given the theme's names; here exactly one.
            EXPECT_NE(shown[1].text.find("1 category uses them"), std::string::npos) << shown[1].text;
            EXPECT_EQ(Trim(category.CatHeader), "cathead.htm");
            EXPECT_EQ(Trim(category.CatFooter), "catfoot.htm");
            for (const auto& f : ThemeFiles()) EXPECT_EQ(dir.read(f.name), f.text) << f.name;
            EXPECT_EQ(Child<QLineEdit>(&window, "txtItemsFooter")->text(), "itemfoot.htm");
            // The six names are only in the boxes until Save, so the site does not yet count as
            // using the theme.
            EXPECT_FALSE(ThemeInUse(dir.path()));
            Click(&window, "cmdSave");
        }
        EXPECT_TRUE(ThemeInUse(dir.path()));
    }
    // Drops the handler so later tests do not get these answers.
    SetMessageHandlerForTests({});
}

}  // namespace
}  // namespace gavlin::test
