// An item's picture, attached by hand (the operation the auction window and
// `gavlin items picture` share): a phone photo with a GPS position and an
// orientation tag comes out upright, in both sizes, with nothing of its
// metadata; it goes when its item goes.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Cli.h"
#include "html/Theme.h"
#include "platform/QtPictureMaker.h"
#include "store/AppDir.h"
#include "store/PictureEdits.h"
#include "store/Pictures.h"
#include "store/RecordEdits.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "support/Photos.h"
#include "support/RecordFiles.h"
#include "support/TempDir.h"

namespace gavlin::test {
namespace {

// Collects every note an edit writes, so a test can count the notes and read their lines and
// summaries.
struct Notes : EditLog {
    std::vector<EditNote> notes;
    void note(const EditNote& n) override { notes.push_back(n); }
};

// Like the mail tests' item, but the end year defaults to 2099, which keeps the item open.
AuctionRecord Item(const std::string& page, const std::string& end = "2099") {
    AuctionRecord a;
    a.FileName = page;
    a.Validated = "Y";
    a.Category = "Books";
    a.ItemName = "Riverside";
    a.EndMonth = "01";
    a.EndDay = "01";
    a.EndYear = end;
    a.EndHour = "00";
    return a;
}

// Each test starts with three items. Item 1 has a plain page name, item 2's page name climbs out
// of its directory, and item 3 ended in 1999, so maintenance closes it.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        UsePictureMaker(&maker);
        PrepareApplicationDirectory(d.path());
        WriteRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()),
                                    {Item("abcdefgh.htm"), Item("../x.htm"), Item("ended.htm", "1999")});
    }
    void TearDown() override { UsePictureMaker(nullptr); }
    // Reads record n of the auction file as raw bytes, the form AttachPicture and DeleteRecord
    // take.
    LoadedRecord Loaded(RecordNo n) {
        return {n, ReadRecordRaw(RecordPath<AuctionRecord>(d.path()), AuctionRecord::Length, n)};
    }
    // The path of a stored picture under the application's pictures directory.
    std::filesystem::path Picture(const std::string& name) { return PicturesDirectory(d.path()) / name; }

    QtPictureMaker maker;
    TempDir d;
};

TEST_F(Pictures, APhonePhotoComesOutUprightInBothSizesWithoutItsMetadata) {
    const std::string photo = SidewaysPhoto(2000, 1000);
    // These preconditions prove the photo really carries Exif and a GPS position, so their absence
    // afterwards means something.
    ASSERT_NE(photo.find("Exif"), std::string::npos);
    ASSERT_NE(photo.find(kGpsLatitudeBytes), std::string::npos);
    Notes notes;
    const PictureResult r = AttachPicture(d.path(), Loaded(1), photo, "phone.jpg", &notes);
    ASSERT_TRUE(r.edit.done()) << r.why;

    // The page name abcdefgh.htm gives abcdefgh.jpg for the picture and abcdefgh-400.jpg for the
    // thumbnail.
    const struct {
        const char* file;
        int width, height;
    } sizes[] = {{"abcdefgh.jpg", 800, 1600}, {"abcdefgh-400.jpg", 200, 400}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.file);
        const std::string bytes = ReadWholeFile(Picture(s.file));
        const QImage image = Decoded(bytes);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), s.width);
        EXPECT_EQ(image.height(), s.height);
        // Upright: what lay on the left is now on top.
        EXPECT_TRUE(Reddish(image.pixelColor(s.width / 2, s.height / 10)));
        EXPECT_TRUE(Bluish(image.pixelColor(s.width / 2, s.height * 9 / 10)));
        // Markers 0xE1 to 0xEF are application blocks and 0xFE is a comment. None may appear in
        // the output, while 0xE0 is allowed.
        for (int marker : JpegMarkers(bytes)) {
            EXPECT_FALSE(marker >= 0xE1 && marker <= 0xEF) << "an application block " << std::hex << marker;
            EXPECT_NE(marker, 0xFE) << "a comment";
        }
        EXPECT_EQ(bytes.find("Exif"), std::string::npos);
        EXPECT_EQ(bytes.find(kGpsLatitudeBytes), std::string::npos);
        // The size written in the JPEG header must match the decoded size.
        EXPECT_EQ(JpegSize(bytes), std::make_pair(s.width, s.height));
    }
    // A successful attach writes exactly one note, and that note is not a problem.
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_FALSE(notes.notes[0].problem);
    EXPECT_EQ(notes.notes[0].line,
              "Attached the picture phone.jpg to the item abcdefgh.htm (800 x 1600 pixels, and a thumbnail).");
    // The summary names the item by its page and says what was done.
    EXPECT_EQ(notes.notes[0].summary, "items: item abcdefgh.htm picture attached");
}

// Each case must be refused with a reason naming the cause and exactly one problem note.
TEST_F(Pictures, WhatMakesNoPictureIsRefusedAndWritesNothing) {
    const struct {
        const char* what;
        RecordNo item;
        std::string photo;
        const char* why;
    } cases[] = {
        {"a text file", 1, "GAVLIN=NEWAUCTION&ITEMNAME=x", "the file is not a JPEG, PNG or WebP picture"},
        {"a cut-off JPEG", 1, SidewaysPhoto(200, 100).substr(0, 300), "could not be read"},
        {"an item without a plain page name", 2, SidewaysPhoto(200, 100), "the item has no page to show it on"},
    };
    // Each case gets a fresh Notes, so the count of one note holds per attempt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Notes notes;
        const PictureResult r = AttachPicture(d.path(), Loaded(c.item), c.photo, "photo", &notes);
        EXPECT_EQ(r.edit.outcome, EditOutcome::Refused);
        EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
        ASSERT_EQ(notes.notes.size(), 1u);
        EXPECT_TRUE(notes.notes[0].problem);
        // Only item 1's picture name is checked, so a refused attempt must leave no picture for
        // it.
        EXPECT_FALSE(std::filesystem::exists(Picture("abcdefgh.jpg")));
    }
}

// Every accepted format is stored as a .jpg under the page's name. WebP counts only when Qt can
// read it.
TEST_F(Pictures, JpegPngAndWebpAreTakenWebpOnlyWhereQtHasItsPlugin) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (const char* format : {"JPEG", "PNG", "WEBP"}) {
        SCOPED_TRACE(format);
        const std::string bytes = EncodedImage(image, format);
        const bool webp = std::string(format) == "WEBP";
        // Without Qt's WebP plugin, a 16-byte header that PictureKind names WebP is refused, and
        // the reason names the package to install.
        if (webp && !maker.reads("WebP")) {
            // Without qt6-image-formats-plugins: refused with a word on what to install.
            ASSERT_EQ(PictureKind(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), "WebP");
            const PictureResult r =
                AttachPicture(d.path(), Loaded(1), std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "a.webp", nullptr);
            EXPECT_EQ(r.edit.outcome, EditOutcome::Refused);
            EXPECT_NE(r.why.find("qt6-image-formats-plugins"), std::string::npos) << r.why;
            continue;
        }
        // An empty encoding means Qt could not write the format, and the test stops there.
        ASSERT_FALSE(bytes.empty());
        const PictureResult r = AttachPicture(d.path(), Loaded(1), bytes, "photo", nullptr);
        ASSERT_TRUE(r.edit.done()) << r.why;
        const QImage out = Decoded(ReadWholeFile(Picture("abcdefgh.jpg")));
        // The 300 x 200 image keeps its size, since it is neither enlarged nor shrunk.
        EXPECT_EQ(out.size(), QSize(300, 200));
        EXPECT_TRUE(Bluish(out.pixelColor(150, 100)));
    }
}

TEST_F(Pictures, APngKeepsItsPixelsOnWhiteAndASmallPhotoIsNotEnlarged) {
    QImage image(120, 60, QImage::Format_ARGB32);
    // The left half is blue and the right half stays transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, 60, 60, Qt::blue);
    p.end();
    // The Author text is stored in the PNG, as the check below confirms, and must not reach the
    // picture.
    image.setText("Author", "Someone at home");
    const std::string png = EncodedImage(image, "PNG");
    ASSERT_NE(png.find("Someone at home"), std::string::npos);
    ASSERT_TRUE(AttachPicture(d.path(), Loaded(1), png, "small.png", nullptr).edit.done());
    const std::string bytes = ReadWholeFile(Picture("abcdefgh.jpg"));
    const QImage out = Decoded(bytes);
    EXPECT_EQ(out.size(), QSize(120, 60));
    EXPECT_TRUE(Bluish(out.pixelColor(30, 30)));
    // A lightness above 240 on the transparent half shows it was laid on white.
    EXPECT_GT(out.pixelColor(100, 30).lightness(), 240);
    EXPECT_EQ(bytes.find("Someone at home"), std::string::npos);
}

TEST_F(Pictures, TheCommandAttachesAPictureAndLogsWhatTheWindowLogs) {
    // A 400 x 200 sideways photo, which becomes 200 x 400 upright.
    d.write("phone.jpg", SidewaysPhoto(400, 200));
    std::ostringstream out, err;
    RunOptions run;
    // The command line is the item's page name as KEY, then the FILE to attach.
    run.commandOptions = {"picture", "abcdefgh.htm", (d / "phone.jpg").string()};
    EXPECT_EQ(RunCommand("items", d.path(), out, err, run), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(Picture("abcdefgh.jpg")));
    EXPECT_TRUE(std::filesystem::exists(Picture("abcdefgh-400.jpg")));
    // The log names the file by the full path given on the command line.
    const std::string log = ReadWholeFile(d / "gavlin.log");
    EXPECT_NE(log.find("Attached the picture " + (d / "phone.jpg").string() +
                       " to the item abcdefgh.htm (200 x 400 pixels, and a thumbnail)."),
              std::string::npos)
        << log;

    // Bad input: a clear line and status 1, nothing written.
    const struct {
        // The options given, the exit status they must cause, and a piece of text the error output
        // must contain.
        std::vector<std::string> options;
        int status;
        const char* says;
    } bad[] = {{{"picture", "nosuch.htm", (d / "phone.jpg").string()}, 1, "no item 'nosuch.htm'"},
               {{"picture", "ended.htm", (d / "missing.jpg").string()}, 1, "missing.jpg"},
               {{"picture", "ended.htm", (d / "gavlin.log").string()}, 1, "not a JPEG, PNG or WebP picture"},
               {{"picture", "ended.htm"}, 2, "needs a KEY and a FILE"}};
    // Bad input ends with status 1, and a missing argument with status 2.
    for (const auto& b : bad) {
        std::ostringstream o, e;
        RunOptions r;
        r.commandOptions = b.options;
        EXPECT_EQ(RunCommand("items", d.path(), o, e, r), b.status) << e.str();
        EXPECT_NE(e.str().find(b.says), std::string::npos) << e.str();
    }
    // Item 3 is the target of the failed runs, so no picture may exist for it.
    EXPECT_FALSE(std::filesystem::exists(Picture("ended.jpg")));
}

TEST_F(Pictures, APictureGoesWithItsItemDeletedByHandOrClosedByMaintenance) {
    ASSERT_TRUE(AttachPicture(d.path(), Loaded(1), SidewaysPhoto(400, 200), "a.jpg", nullptr).edit.done());
    ASSERT_TRUE(AttachPicture(d.path(), Loaded(3), SidewaysPhoto(400, 200), "b.jpg", nullptr).edit.done());

    std::ostringstream out, err;
    // Maintenance closes item 3 and takes both of its picture files with it, while item 1 keeps
    // its picture.
    EXPECT_EQ(RunCommand("maintenance", d.path(), out, err), 0) << err.str();
    EXPECT_FALSE(std::filesystem::exists(Picture("ended.jpg")));
    EXPECT_FALSE(std::filesystem::exists(Picture("ended-400.jpg")));
    EXPECT_TRUE(std::filesystem::exists(Picture("abcdefgh.jpg")));

    // Deleting item 1 by hand removes its picture and its thumbnail.
    EXPECT_TRUE(DeleteRecord<AuctionRecord>(d.path(), Loaded(1), nullptr).done());
    EXPECT_FALSE(std::filesystem::exists(Picture("abcdefgh.jpg")));
    EXPECT_FALSE(std::filesystem::exists(Picture("abcdefgh-400.jpg")));
}

// Runs make-all, expects it to succeed and returns whatever it wrote to the error stream.
std::string MakeAll(const TempDir& d) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("make-all", d.path(), out, err), 0) << err.str();
    return err.str();
}

// Adds a Books category, so make-all writes cat1.htm listing the items.
class PicturePages : public Pictures {
protected:
    void SetUp() override {
        Pictures::SetUp();
        CategoryRecord books;
        books.CatName = "Books";
        WriteRecords<CategoryRecord>(RecordPath<CategoryRecord>(d.path()), {books});
    }
    // Reads a page that make-all wrote under HTML.
    std::string Page(const std::string& name) { return d.read("HTML/" + name); }
};

TEST_F(PicturePages, WithTheModernLookACategoryPageShowsTheThumbnailAndTheItemPageThePicture) {
    // The modern look is what shows pictures on the pages.
    InstallTheme(d.path(), false);
    ASSERT_TRUE(AttachPicture(d.path(), Loaded(1), SidewaysPhoto(2000, 1000), "a.jpg", nullptr).edit.done());
    MakeAll(d);
    // The 200 x 400 thumbnail is shown at half size, 100 x 200. The srcset offers both files by
    // their real widths.
    EXPECT_NE(Page("cat1.htm")
                  .find("<a href=\"abcdefgh.htm\"><img src=\"pictures/abcdefgh-400.jpg\" "
                        "srcset=\"pictures/abcdefgh-400.jpg 200w, pictures/abcdefgh.jpg 800w\" "
                        "sizes=\"100px\" width=\"100\" height=\"200\" loading=\"lazy\" "
                        "alt=\"Riverside\"><br>Riverside</a></td>"),
              std::string::npos)
        << Page("cat1.htm");
    // The item page shows the full 800 x 1600 picture and scales it down to fit a narrow window.
    EXPECT_NE(Page("abcdefgh.htm")
                  .find("<img src=\"pictures/abcdefgh.jpg\" width=\"800\" height=\"1600\" "
                        "alt=\"Riverside\" style=\"max-width:100%;height:auto\">"),
              std::string::npos)
        << Page("abcdefgh.htm");
    // An item without a picture keeps the row and heading it had.
    EXPECT_NE(Page("cat1.htm").find("<a href=\"ended.htm\">Riverside</a></td>"), std::string::npos);
}

// Without the modern look, neither a picture nor pictures from mail may change a single byte of
// the pages.
TEST_F(PicturePages, WithoutTheLookThePagesStayByteForByte) {
    MakeAll(d);
    const std::string category = Page("cat1.htm"), item = Page("abcdefgh.htm"), form = Page("inform.htm");
    ASSERT_TRUE(AttachPicture(d.path(), Loaded(1), SidewaysPhoto(400, 200), "a.jpg", nullptr).edit.done());
    Settings settings = Settings::Load(d.path());
    settings.set(kPicturesSection, kFromMailKey, "on");
    settings.save(d.path());
    MakeAll(d);
    EXPECT_EQ(Page("cat1.htm"), category);
    EXPECT_EQ(Page("abcdefgh.htm"), item);
    EXPECT_EQ(Page("inform.htm"), form);
}

TEST_F(PicturePages, TheNewItemFormTellsSellersOfPhotosOnlyWherePicturesComeFromMail) {
    InstallTheme(d.path(), false);
    // With a 5 MB limit the note reads "up to 5 MB".
    const char* const note = "attach it (JPEG, PNG or WebP, up to 5 MB) to the mail your mail program opens";
    MakeAll(d);
    // The look alone does not bring the note, since pictures from mail are still off.
    EXPECT_EQ(Page("inform.htm").find(note), std::string::npos);
    Settings settings = Settings::Load(d.path());
    settings.set(kPicturesSection, kFromMailKey, "on");
    settings.set(kPicturesSection, kMaxSizeKey, "5mb");
    settings.save(d.path());
    MakeAll(d);
    const std::string form = Page("inform.htm");
    EXPECT_NE(form.find(note), std::string::npos) << form;
    // The note must come before the form's send button text.
    EXPECT_LT(form.find(note), form.find("Send Auction Information"));
}

}  // namespace
}  // namespace gavlin::test
