// Pictures over real servers: a photo attached to a new-item mail, delivered
// through Dovecot, retrieved and examined, becomes the item's picture (what
// is no picture, or too large, is passed over with a line in the log); an
// item's picture goes up to the FTP server with its page and is deleted
// there with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "../mail/MailServers.h"
#include "../upload/UploadFixture.h"
#include "cli/Cli.h"
#include "mail/MailExchange.h"
#include "platform/QtPictureMaker.h"
#include "store/AppDir.h"
#include "store/PictureEdits.h"
#include "store/Pictures.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "support/Photos.h"
#include "support/RecordFiles.h"
#include "support/TempDir.h"

namespace gavlin::test {
namespace {

// Keeps every line that RetrieveMail writes to its status log, in order, so a test can look for
// the exact text it expects.
struct Lines : StatusLog {
    std::vector<std::string> lines;
    void addLine(const std::string& line) override { lines.push_back(line); }
    // Matches whole lines only. A line that merely contains the text does not count.
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// Encodes bytes as base64 for a mail part, wrapped into CRLF-ended lines of 76 characters. For
// example, "ab" gives v = 0x616200, whose six-bit groups 24, 22 and 8 are "YWI", and one '=' pads
// the missing third byte, giving "YWI=".
std::string Base64Lines(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out, line;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The first byte of each group of three fills the top eight of 24 bits. Bytes past the end
        // are left as zero bits.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        line += abc[v >> 18 & 63];
        line += abc[v >> 12 & 63];
        // A group short of its second or third byte writes '=' in place of that character.
        line += i + 1 < bytes.size() ? abc[v >> 6 & 63] : '=';
        line += i + 2 < bytes.size() ? abc[v & 63] : '=';
        // Each group adds four characters, so a line reaches exactly 76 after 19 groups and is
        // flushed then.
        if (line.size() >= 76) out += line + "\r\n", line.clear();
    }
    // The last, shorter line is always ended with CRLF. Empty input yields a lone "\r\n".
    return out + line + "\r\n";
}

// One attachment: its MIME type, the name used for both the name and filename parameters, and its
// raw bytes.
struct Attached {
    std::string type, name, bytes;
};

// A new-item form as a mail program sends it with files attached.
std::string NewItemMail(const std::string& item, const std::vector<Attached>& files) {
    // The item name is pasted into the form line as it stands, so it should hold no '&' or '='.
    // Every part shares the one fixed boundary.
    std::string m =
        "From: seller@example.com\r\nTo: auctions@example.com\r\nSubject: Form posted from Mozilla\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=-=frontier=-=\"\r\n\r\n"
        "This is a multi-part message in MIME format.\r\n--=-=frontier=-=\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
        "GAVLIN=NEWAUCTION&EMAIL=seller@example.com&PASSWORD=pw&CATEGORY=Books&ITEMNAME=" +
        item + "&IMAGEURL=&DESCRIPTION=Good&MINBID=5&ENDMONTH=01&ENDDAY=01&ENDYEAR=2099&ENDTIME=00\r\n";
    // Each file becomes its own base64 part after the form text, in the order given.
    for (const Attached& f : files)
        m += "--=-=frontier=-=\r\nContent-Type: " + f.type + "; name=\"" + f.name +
             "\"\r\nContent-Disposition: attachment; filename=\"" + f.name +
             "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(f.bytes);
    // The closing boundary, with its trailing "--", ends the multipart body.
    return m + "--=-=frontier=-=--\r\n";
}

// A validated Books item whose page is `page`. The year decides whether maintenance closes it:
// 2099 stays open and 1999 has ended.
AuctionRecord Item(const std::string& page, const std::string& year) {
    AuctionRecord a;
    a.FileName = page;
    a.Validated = "Y";
    a.Category = "Books";
    a.ItemName = "Riverside";
    a.EndMonth = "01";
    a.EndDay = "01";
    a.EndYear = year;
    a.EndHour = "00";
    return a;
}

// Installs the Qt picture maker before each test and removes it afterwards, so no test leaves it
// set for the next. The temporary directory serves as the application directory.
class PictureServers : public ::testing::Test {
protected:
    void SetUp() override { UsePictureMaker(&maker); }
    void TearDown() override { UsePictureMaker(nullptr); }
    QtPictureMaker maker;
    TempDir d;
};

TEST_F(PictureServers, APhotoAttachedToANewItemMailBecomesTheItemsPicture) {
    // A fresh mailbox keeps these messages apart from the mail of other tests on the shared
    // servers.
    MailServers& servers = MailServers::ForTest();
    const std::string user = servers.freshMailbox();
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = servers.host("pop3");
    c.EmailPop3UserName = user;
    c.EmailPop3Password = "secret";
    // Auto-validation is turned on, so the item from each mail is accepted as it arrives.
    c.AutoValidate = "Y";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    Settings settings = Settings::Load(d.path());
    // Pictures from mail are on, with a limit of 2 MB. The third message is measured against that
    // limit.
    settings.set(kPicturesSection, kFromMailKey, "on");
    settings.set(kPicturesSection, kMaxSizeKey, "2mb");
    settings.save(d.path());

    // The photo is 2000 x 1000 and stored sideways. Turned upright it is 1000 x 2000, so the
    // checks below expect 800 x 1600 and a 200 x 400 thumbnail.
    const std::string photo = SidewaysPhoto(2000, 1000);
    const std::string pdf = "%PDF-1.4\n% a price list\n";
    // About 3 MB of filler behind the leading bytes of a JPEG. The log line expected below shows
    // it is judged by its size, not refused as no picture.
    const std::string huge = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3 * 1024 * 1024, 'x');
    // Message 1 carries a real photo and a PDF. Only the photo may become the picture.
    servers.deliver(
        user, NewItemMail("Riverside", {{"image/jpeg", "phone.jpg", photo}, {"application/pdf", "prices.pdf", pdf}}));
    servers.deliver(user, NewItemMail("Lamp", {{"application/pdf", "manual.pdf", pdf}}));
    servers.deliver(user, NewItemMail("Chair", {{"image/jpeg", "huge.jpg", huge}}));

    Lines log;
    // RetrieveMail reads the mailbox over POP3 and turns each form into an item. Every decision it
    // makes lands in `log`.
    RetrieveMail(d.path(), log);

    const auto items = RecordPath<AuctionRecord>(d.path());
    // Each of the three mails makes an item, whatever happened to its attachments.
    ASSERT_EQ(RecordCount<AuctionRecord>(items), 3);
    std::map<std::string, std::string> pages;
    // Item names map to page names because page names are not known in advance. The fields are
    // trimmed before use.
    for (RecordNo n = 1; n <= 3; ++n) {
        const AuctionRecord a = ReadRecord<AuctionRecord>(items, n);
        pages[Trim(a.ItemName)] = Trim(a.FileName);
    }
    const auto names = *PictureNamesOf(pages["Riverside"]);
    const std::string picture = ReadWholeFile(PicturesDirectory(d.path()) / names.picture);
    const QImage image = Decoded(picture);
    EXPECT_EQ(image.size(), QSize(800, 1600));
    // A reddish top means what lay on the photo's left is now on top.
    EXPECT_TRUE(Reddish(image.pixelColor(400, 100)));
    // The GPS position of the phone photo must not survive into the stored picture.
    EXPECT_EQ(picture.find(kGpsLatitudeBytes), std::string::npos);
    EXPECT_EQ(Decoded(ReadWholeFile(PicturesDirectory(d.path()) / names.thumbnail)).size(), QSize(200, 400));
    // Neither the PDF-only mail nor the oversized one leaves a picture behind.
    for (const char* other : {"Lamp", "Chair"})
        EXPECT_TRUE(ItemPicturesToDelete(d.path(), pages[other]).empty()) << other;
    // No gavlin.run file may remain once the retrieval has finished.
    EXPECT_FALSE(std::filesystem::exists(d / "gavlin.run"));

    // Every log line is gathered into one text so that a failed check can show the whole log.
    std::string all;
    for (const auto& l : log.lines) all += l + "\n";
    // Messages are named 1.msg, 2.msg and 3.msg in the order they were delivered.
    EXPECT_TRUE(log.has("Picture phone.jpg of message 1.msg becomes the picture of " + pages["Riverside"])) << all;
    EXPECT_TRUE(log.has("Attachment prices.pdf of message 1.msg is ignored: it is not a JPEG, PNG or WebP picture"))
        << all;
    EXPECT_TRUE(log.has("Attachment manual.pdf of message 2.msg is ignored: it is not a JPEG, PNG or WebP picture"))
        << all;
    // The filler is 3 MiB plus four bytes, which the log reports as 3 MB.
    EXPECT_TRUE(log.has("Picture huge.jpg of message 3.msg refused: its 3 MB are more than the 2 MB allowed")) << all;
}

// Pictures from mail stay at their default here, with no Settings change, so the attached photo
// must be ignored without a word.
TEST_F(PictureServers, WithPicturesFromMailOffAnAttachmentChangesNothing) {
    MailServers& servers = MailServers::ForTest();
    const std::string user = servers.freshMailbox();
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = servers.host("pop3");
    c.EmailPop3UserName = user;
    c.EmailPop3Password = "secret";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    servers.deliver(user, NewItemMail("Riverside", {{"image/jpeg", "phone.jpg", SidewaysPhoto(400, 200)}}));
    Lines log;
    RetrieveMail(d.path(), log);
    ASSERT_EQ(RecordCount<AuctionRecord>(RecordPath<AuctionRecord>(d.path())), 1);
    // With the feature off, the pictures directory is not even created.
    EXPECT_FALSE(std::filesystem::exists(PicturesDirectory(d.path())));
    // No log line may mention the attachment at all.
    for (const auto& l : log.lines) EXPECT_EQ(l.find("phone.jpg"), std::string::npos) << l;
}

TEST_F(PictureServers, APictureIsUploadedWithItsPageAndDeletedThereWithIt) {
    FtpTestServer server;
    // The site goes under www on the FTP server, so that directory must exist first.
    std::filesystem::create_directories(server.root() / "www");
    PointAt(d.path(), server);
    CategoryRecord books;
    books.CatName = "Books";
    WriteRecords<CategoryRecord>(RecordPath<CategoryRecord>(d.path()), {books});
    // keepitem ends in 2099 and endsnow in 1999, so the maintenance run below closes endsnow only.
    WriteRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()),
                                {Item("keepitem.htm", "2099"), Item("endsnow.htm", "1999")});
    // Each raw record is attached directly, with no edit log.
    for (RecordNo n : {1, 2}) {
        const LoadedRecord loaded{n, ReadRecordRaw(RecordPath<AuctionRecord>(d.path()), AuctionRecord::Length, n)};
        ASSERT_TRUE(AttachPicture(d.path(), loaded, SidewaysPhoto(400, 200), "p.jpg", nullptr).edit.done());
    }
    std::ostringstream out, err;
    // make-all writes the pages locally so the upload has something to send.
    ASSERT_EQ(RunCommand("make-all", d.path(), out, err), 0) << err.str();

    Outcome first = Upload(d, {"--changed"});
    ASSERT_EQ(first.status, 0) << first.err;
    // After the first changed-only upload, both items' pictures are on the server.
    for (const char* f :
         {"www/endsnow.htm", "www/pictures/endsnow.jpg", "www/pictures/endsnow-400.jpg", "www/pictures/keepitem.jpg"})
        EXPECT_TRUE(std::filesystem::exists(server.root() / f)) << f;
    // The uploaded picture must equal the local file byte for byte.
    EXPECT_EQ(ServerFile(server, "www/pictures/endsnow.jpg"),
              ReadWholeFile(PicturesDirectory(d.path()) / "endsnow.jpg"));
    // No temporary name is left beside the pictures.
    for (const auto& e : std::filesystem::directory_iterator(server.root() / "www/pictures"))
        EXPECT_EQ(e.path().filename().string().find(".gavlin-"), std::string::npos) << e.path();

    // Maintenance closes endsnow, so its page and both picture sizes are due to be deleted from
    // the server.
    ASSERT_EQ(RunCommand("maintenance", d.path(), out, err), 0) << err.str();
    // The second changed-only upload must remove endsnow's page and pictures from the server.
    Outcome second = Upload(d, {"--changed"});
    ASSERT_EQ(second.status, 0) << second.err;
    for (const char* f : {"www/endsnow.htm", "www/pictures/endsnow.jpg", "www/pictures/endsnow-400.jpg"})
        EXPECT_FALSE(std::filesystem::exists(server.root() / f)) << f;
    // The open item's picture and thumbnail stay on the server.
    EXPECT_TRUE(std::filesystem::exists(server.root() / "www/pictures/keepitem.jpg"));
    EXPECT_TRUE(std::filesystem::exists(server.root() / "www/pictures/keepitem-400.jpg"));
}

}  // namespace
}  // namespace gavlin::test
