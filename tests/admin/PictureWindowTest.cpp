// The auction window's Picture button: the photo the operator chooses becomes
// the selected item's picture through the same operation as `gavlin items
// picture`, with the same lines in gavlin.log; what is no picture, or no
// selection, gets a box and changes nothing.
#include <QLabel>
#include <QPixmap>
#include <sstream>

#include "AdminFixture.h"
#include "admin/frmAuctionEdit.h"
#include "cli/Cli.h"
#include "platform/QtPictureMaker.h"
#include "store/AppDir.h"
#include "store/Pictures.h"
#include "support/MessageRecorder.h"
#include "support/Photos.h"

namespace gavlin::test {
namespace {

// Fixture for the Picture button tests: SetUp installs this fixture's picture maker and writes one
// category, two auctions that differ only in page and seller, a 400 by 200 photo and a text file.
// TearDown undoes the two global hooks the tests change.
struct PictureWindow : ::testing::Test {
    void SetUp() override {
        UsePictureMaker(&maker);
        PrepareApplicationDirectory(d.path());
        WriteRecords(RecordPath<CategoryRecord>(d.path()), std::vector<CategoryRecord>{{"Coins", "", "", ""}});
        AuctionRecord a;
        a.FileName = "aaaaaaaa.htm";
        a.SellerAlias = "Ann";
        a.ItemName = "Coin";
        a.Category = "Coins";
        AuctionRecord b = a;
        b.FileName = "bbbbbbbb.htm";
        b.SellerAlias = "Bob";
        WriteRecords(RecordPath<AuctionRecord>(d.path()), std::vector<AuctionRecord>{a, b});
        d.write("phone.jpg", SidewaysPhoto(400, 200));
        d.write("notes.txt", "not a picture");
    }
    void TearDown() override {
        UsePictureMaker(nullptr);
        // Choose replaces a static hook that every test shares, so the chooser captured in `saved`
        // when the fixture was built is put back.
        frmAuctionEdit::ChoosePictureFile = saved;
    }
    void Choose(const std::string& file) {
        // This stands in for the file dialog, so a click on Picture gets this path with no user
        // input. An empty string acts as a cancelled dialog.
        frmAuctionEdit::ChoosePictureFile = [file](QWidget*) { return file; };
    }
    std::string LogLines(const std::string& word) {
        std::istringstream in(d.read("gavlin.log"));
        std::string line, out;
        while (std::getline(in, line))
            if (line.find(word) != std::string::npos) out += line.substr(line.find(' ', 20) + 1) + "\n";
        return out;
    }

    QtPictureMaker maker;
    TempDir d;
    // This is initialised when the fixture is constructed, before SetUp or any Choose call, so it
    // holds the chooser that was installed before this test.
    std::function<std::string(QWidget*)> saved = frmAuctionEdit::ChoosePictureFile;
};

TEST_F(PictureWindow, TheButtonAttachesTheChosenPhotoAndLogsAsTheCommandDoes) {
    frmAuctionEdit window(d.path());
    MessageRecorder messages;
    Choose((d / "phone.jpg").string());
    // Entry 1 is Bob's item, bbbbbbbb.htm, so the files checked below are named after that page.
    ClickEntry(&window, 1);
    Click(&window, "cmdPicture");
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();
    EXPECT_TRUE(std::filesystem::exists(PicturesDirectory(d.path()) / "bbbbbbbb.jpg"));
    EXPECT_TRUE(std::filesystem::exists(PicturesDirectory(d.path()) / "bbbbbbbb-400.jpg"));
    // The item that was not selected must stay without a picture.
    EXPECT_FALSE(std::filesystem::exists(PicturesDirectory(d.path()) / "aaaaaaaa.jpg"));
    auto* thumbnail = Child<QLabel>(&window, "imgPicture");
    EXPECT_FALSE(thumbnail->pixmap().isNull());
    // Selecting the other item, which has no picture, must clear the thumbnail. This shows the
    // label follows the selection and is not just left over.
    ClickEntry(&window, 0);
    EXPECT_TRUE(thumbnail->pixmap().isNull());

    // The command leaves the same line for the same photo.
    const std::string fromWindow = LogLines("Attached the picture");
    std::ostringstream out, err;
    // The command runs on the same item and photo after the window has, so the log now holds the
    // window's line or lines and then the command's.
    ASSERT_EQ(RunCommand("items", d.path(), out, err, {{}, {"picture", "bbbbbbbb.htm", (d / "phone.jpg").string()}, 0}),
              0)
        << err.str();
    const std::string both = LogLines("Attached the picture");
    ASSERT_FALSE(fromWindow.empty());
    // The filtered log must be exactly the window's text twice, which proves the two paths write
    // identical lines.
    EXPECT_EQ(both, fromWindow + fromWindow);
}

TEST_F(PictureWindow, NoSelectionOrAFileThatIsNoPictureGetsABoxAndChangesNothing) {
    frmAuctionEdit window(d.path());
    MessageRecorder messages;
    Choose((d / "phone.jpg").string());
    Click(&window, "cmdPicture");
    EXPECT_EQ(messages.lastText(), "You must first select an Item to attach a Picture to");

    Choose((d / "notes.txt").string());
    ClickEntry(&window, 0);
    Click(&window, "cmdPicture");
    EXPECT_EQ(messages.lastText(), "The picture was not attached: the file is not a JPEG, PNG or WebP picture.");
    EXPECT_FALSE(std::filesystem::exists(PicturesDirectory(d.path()) / "aaaaaaaa.jpg"));

    // Cancelled: nothing at all.
    Choose("");
    messages.clear();
    Click(&window, "cmdPicture");
    EXPECT_TRUE(messages.shown().empty());
}

}  // namespace
}  // namespace gavlin::test
