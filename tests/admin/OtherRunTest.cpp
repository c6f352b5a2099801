// A scheduled round or a command in a terminal works on the same folder while
// a window is open: the windows never write over its changes, never act on a
// record that moved, and show the file as it is now.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "AdminFixture.h"
#include "admin/RecordList.h"
#include "admin/frmAuctionEdit.h"
#include "admin/frmCategory.h"
#include "admin/frmUnValidatedItems.h"
#include "admin/frmUserEdit.h"
#include "admin/frmuvalid.h"
#include "closeout/MaintenanceRun.h"
#include "mail/ExamineIncomingMessages.h"
#include "shell/frmConfig.h"
#include "store/AppDir.h"
#include "store/SiteLock.h"

namespace gavlin::test {
namespace {

struct QuietRun : StatusLog, ProgressSink {
    void addLine(const std::string&) override {}
    void setStatus(const std::string&) override {}
    void setPercent(int) override {}
};

// What `gavlin examine` and `gavlin maintenance` do, run as they run: holding the folder.
void Examine(const std::filesystem::path& dir) {
    const SiteLock lock = LockSite(dir);
    QuietRun log;
    ExamineIncomingMessages(dir, log);
}

void Maintenance(const std::filesystem::path& dir) {
    const SiteLock lock = LockSite(dir);
    QuietRun log;
    MaintenanceRun(dir, log, log);
}

AuctionRecord Auction(const std::string& page, const std::string& alias, const std::string& year) {
    AuctionRecord a;
    a.FileName = page;
    a.Validated = "Y";
    a.SellerAlias = alias;
    a.Category = "Coins";
    a.ItemName = alias + " item";
    a.EndMonth = "07";
    a.EndDay = "14";
    a.EndYear = year;
    a.EndHour = "09";
    a.Description = "A fine thing";
    a.SellerEmail = alias + "@example.com";
    a.SellerPassword = "pw";
    a.MinBid = "10";
    a.HighPrice = "12";
    a.HighBidder = "old@example.com";
    return a;
}

// Two live auctions around one that ended long ago, with their pages, and a
// registered bidder.
struct Site {
    TempDir dir;
    std::filesystem::path auctions = RecordPath<AuctionRecord>(dir.path());
    Site() {
        std::filesystem::create_directory(HtmlDirectory(dir.path()));
        WriteRecords(RecordPath<CategoryRecord>(dir.path()), std::vector<CategoryRecord>{{"Coins", "", "", ""}});
        WriteRecords(auctions, std::vector<AuctionRecord>{Auction("aaaaaaaa.htm", "Ann", "2099"),
                                                          Auction("bbbbbbbb.htm", "Bob", "1998"),
                                                          Auction("cccccccc.htm", "Cy", "2099")});
        for (const char* page : {"aaaaaaaa.htm", "bbbbbbbb.htm", "cccccccc.htm"})
            WriteWholeFile(HtmlDirectory(dir.path()) / page, "page");
        UserRecord joe;
        joe.Alias = "joe";
        joe.RealName = "Joe";
        joe.Password = "secret";
        joe.Email = "joe@example.com";
        joe.Validated = "Y";
        WriteRecords(RecordPath<UserRecord>(dir.path()), std::vector<UserRecord>{joe});
    }
    void bid(const std::string& page, const std::string& amount) const {
        WriteWholeFile(dir.path() / "1.msg", "Subject: bid\r\n\r\nGAVLIN=NEWBID&IDENTIFICATION=" + page +
                                                 "&EMAIL=joe%40example.com&PASSWORD=secret&ITEMBID=" + amount + "\r\n");
        Examine(dir.path());
    }
    bool page(const std::string& name) const { return FileExists(HtmlDirectory(dir.path()) / name); }
};

QString Box(QWidget* window, const char* name) {
    return Child<QLineEdit>(window, name)->text().trimmed();
}

int Selected(QWidget* window) {
    auto* list = Child<QListWidget>(window, "lstCategory");
    const auto items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

// The one box that says another run changed the record.
void ExpectChangedBox(const MessageRecorder& messages) {
    ASSERT_GE(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].title, admin::kChangedByAnotherRunTitle);
    EXPECT_NE(messages.shown()[0].text.find("changed or removed by another run of Gavlin"), std::string::npos);
}

TEST(OtherRun, AuctionSaveKeepsABidStoredMeanwhileAndActsOnMovedRecords) {
    Site s;
    MessageRecorder messages;
    frmAuctionEdit window(s.dir.path());
    ClickEntry(&window, 2);
    Child<QLineEdit>(&window, "txtItemName")->setText("Renamed");
    s.bid("cccccccc.htm", "20");
    const std::string withBid = ReadWholeFile(s.auctions);
    ASSERT_EQ(Trim(ReadRecord<AuctionRecord>(s.auctions, 3).HighPrice), "20");

    Click(&window, "cmdSaveEdit");
    ExpectChangedBox(messages);
    EXPECT_EQ(ReadWholeFile(s.auctions), withBid);
    // The same auction stays selected and shows the bid beside the name the
    // operator typed, taken back from the second box; saving now keeps both.
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[1].text, admin::kPutTypedBack);
    EXPECT_EQ(Selected(&window), 2);
    EXPECT_EQ(Box(&window, "txtHighPrice"), "20");
    EXPECT_EQ(Box(&window, "txtItemName"), "Renamed");
    EXPECT_EQ(Child<QLabel>(&window, "lblFilename")->text(), "Filename: cccccccc.htm");
    Click(&window, "cmdSaveEdit");
    const AuctionRecord saved = ReadRecord<AuctionRecord>(s.auctions, 3);
    EXPECT_EQ(Trim(saved.ItemName), "Renamed");
    EXPECT_EQ(Trim(saved.HighPrice), "20");

    // The maintenance run closes Bob's auction: Cy's moves up one place and is
    // still saved (it did not change), Bob's is neither saved nor deleted.
    messages.clear();
    ClickEntry(&window, 2);
    Child<QLineEdit>(&window, "txtItemName")->setText("Again");
    Maintenance(s.dir.path());
    ASSERT_EQ(RecordCount<AuctionRecord>(s.auctions), 2);
    Click(&window, "cmdSaveEdit");
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(s.auctions, 2).ItemName), "Again");
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(s.auctions, 2).FileName), "cccccccc.htm");
}

TEST(OtherRun, AuctionClosedMeanwhileIsNeitherRenamedNorDeleted) {
    for (const char* button : {"cmdSaveEdit", "cmdDelete"}) {
        Site s;
        MessageRecorder messages;
        frmAuctionEdit window(s.dir.path());
        ClickEntry(&window, 1);
        Child<QLineEdit>(&window, "txtName")->setText("Renamed");
        Maintenance(s.dir.path());
        const std::string after = ReadWholeFile(s.auctions);
        messages.answer(MsgResult::Ok);
        messages.answer(MsgResult::No);
        Click(&window, button);
        ExpectChangedBox(messages);
        ASSERT_EQ(messages.shown().size(), 2u) << button;
        EXPECT_EQ(messages.shown()[1].text, admin::kPutTypedBackGone) << button;
        EXPECT_EQ(ReadWholeFile(s.auctions), after) << button;
        EXPECT_TRUE(s.page("aaaaaaaa.htm") && s.page("cccccccc.htm")) << button;
        // The closed auction is gone from the list and the boxes.
        EXPECT_EQ(Entries(&window), QStringList({"Ann Ann item", "Cy Cy item"}));
        EXPECT_EQ(Selected(&window), -1);
        EXPECT_EQ(Box(&window, "txtName"), "");
    }
}

TEST(OtherRun, SelectingAnEntryWhoseRecordMovedReadsTheListAgain) {
    Site s;
    MessageRecorder messages;
    frmAuctionEdit window(s.dir.path());
    window.show();
    Maintenance(s.dir.path());
    // Clicked before the window has seen the change: the last entry has no record any more.
    ClickEntry(&window, 2);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(Entries(&window), QStringList({"Ann Ann item", "Cy Cy item"}));
    // The entry's auction is still there, one place up: it is the one shown.
    EXPECT_EQ(Selected(&window), 1);
    EXPECT_EQ(Child<QLabel>(&window, "lblFilename")->text(), "Filename: cccccccc.htm");

    // The entry of a record that is gone selects nothing and shows nothing.
    auto* list = Child<QListWidget>(&window, "lstCategory");
    list->setCurrentRow(0);
    WriteRecords(s.auctions, std::vector<AuctionRecord>{Auction("aaaaaaaa.htm", "Ann", "2099")});
    list->setCurrentRow(1);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(Entries(&window), QStringList({"Ann Ann item"}));
    EXPECT_EQ(Selected(&window), -1);
    EXPECT_EQ(Box(&window, "txtName"), "");
}

TEST(OtherRun, ListFollowsTheFileAndKeepsWhatTheOperatorTyped) {
    Site s;
    MessageRecorder messages;
    frmAuctionEdit window(s.dir.path());
    ClickEntry(&window, 2);

    // Untouched boxes follow the record: a bid stored meanwhile shows.
    s.bid("cccccccc.htm", "30");
    QTRY_COMPARE_WITH_TIMEOUT(Box(&window, "txtHighPrice"), QString("30"), 5000);
    EXPECT_EQ(Selected(&window), 2);

    // Typed boxes stay; the list shows the file as replaced by the maintenance run.
    Child<QLineEdit>(&window, "txtItemName")->setText("Typed");
    Maintenance(s.dir.path());
    QTRY_COMPARE_WITH_TIMEOUT(Entries(&window).size(), 2, 5000);
    EXPECT_EQ(Selected(&window), 1);
    EXPECT_EQ(Box(&window, "txtItemName"), "Typed");
    EXPECT_EQ(Box(&window, "txtHighPrice"), "30");
    // Nothing changed in Cy's record, so the typed change is saved.
    Click(&window, "cmdSaveEdit");
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(s.auctions, 2).ItemName), "Typed");
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(s.auctions, 2).HighPrice), "30");

    // A record added meanwhile is listed; boxes typed for Add New stay.
    Child<QLineEdit>(&window, "txtName")->setText("New seller");
    AppendRecord(s.auctions, Auction("dddddddd.htm", "Dee", "2099"));
    QTRY_COMPARE_WITH_TIMEOUT(Entries(&window).size(), 3, 5000);
    EXPECT_EQ(Box(&window, "txtName"), "New seller");
}

TEST(OtherRun, CategoryAndUserWindowsWriteOnlyTheRecordAsLoaded) {
    TempDir dir;
    const auto categories = RecordPath<CategoryRecord>(dir.path());
    const auto users = RecordPath<UserRecord>(dir.path());
    WriteRecords(categories, std::vector<CategoryRecord>{{"Coins", "", "", ""}, {"Land", "h", "f", "u"}});
    UserRecord ann, bob;
    ann.Alias = "ann";
    ann.RealName = "Ann";
    ann.Email = "ann@example.com";
    bob = ann;
    bob.Alias = "bob";
    bob.RealName = "Bob";
    bob.Email = "bob@example.com";
    WriteRecords(users, std::vector<UserRecord>{ann, bob});
    MessageRecorder messages;

    // The selected category moved up when the one before it went: still saved, at its new place.
    frmCategory category(dir.path());
    ClickEntry(&category, 1);
    Child<QLineEdit>(&category, "txtCatURL")->setText("new url");
    WriteRecords(categories, std::vector<CategoryRecord>{{"Land", "h", "f", "u"}});
    Click(&category, "cmdSave");
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(Trim(ReadRecord<CategoryRecord>(categories, 1).CatURL), "new url");
    EXPECT_EQ(RecordCount<CategoryRecord>(categories), 1);
    // Changed meanwhile: neither written over nor deleted; the boxes show the change.
    for (const char* button : {"cmdSave", "cmdDelete"}) {
        messages.clear();
        WriteRecords(categories, std::vector<CategoryRecord>{{"Land", "h", "f", "u"}});
        ClickEntry(&category, 0);
        Child<QLineEdit>(&category, "txtCatHeader")->setText("mine");
        WriteRecords(categories, std::vector<CategoryRecord>{{"Land", "other", "f", "u"}});
        const std::string before = ReadWholeFile(categories);
        messages.answer(MsgResult::Ok);
        messages.answer(MsgResult::No);  // what was typed is offered back; not taken here
        Click(&category, button);
        ExpectChangedBox(messages);
        ASSERT_EQ(messages.shown().size(), 2u) << button;
        EXPECT_EQ(messages.shown()[1].text, admin::kPutTypedBack) << button;
        EXPECT_EQ(ReadWholeFile(categories), before) << button;
        EXPECT_EQ(Selected(&category), 0) << button;
        EXPECT_EQ(Box(&category, "txtCatHeader"), "other") << button;
    }

    // A user whose password another run changed is not written over.
    messages.clear();
    frmUserEdit user(dir.path());
    ClickEntry(&user, 1);
    Child<QLineEdit>(&user, "txtCity")->setText("Springfield");
    bob.Password = "changed";
    WriteRecord(users, 2, bob);
    const std::string before = ReadWholeFile(users);
    messages.answer(MsgResult::Ok);
    messages.answer(MsgResult::No);
    Click(&user, "cmdSave");
    ExpectChangedBox(messages);
    EXPECT_EQ(ReadWholeFile(users), before);
    EXPECT_EQ(Selected(&user), 1);
    EXPECT_EQ(Box(&user, "txtPassword"), "changed");
    EXPECT_EQ(Box(&user, "txtCity"), "");
}

// What the operator typed survives a refusal: it is offered back, and taken,
// the next Save Edit writes it over the record as it is stored now.
TEST(OtherRun, TypedWorkIsOfferedBackAfterARefusal) {
    TempDir dir;
    const auto categories = RecordPath<CategoryRecord>(dir.path());
    WriteRecords(categories, std::vector<CategoryRecord>{{"Land", "h", "f", "u"}});
    MessageRecorder messages;
    frmCategory category(dir.path());
    ClickEntry(&category, 0);
    Child<QLineEdit>(&category, "txtCatHeader")->setText("mine");
    WriteRecords(categories, std::vector<CategoryRecord>{{"Land", "h", "f", "other url"}});
    messages.answer(MsgResult::Ok);
    messages.answer(MsgResult::Yes);
    Click(&category, "cmdSave");
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[0].text, admin::kChangedByAnotherRun);
    EXPECT_EQ(messages.shown()[1].text, admin::kPutTypedBack);
    EXPECT_EQ(messages.shown()[1].title, admin::kChangedByAnotherRunTitle);
    // The typed header is back beside the URL the other run stored.
    EXPECT_EQ(Box(&category, "txtCatHeader"), "mine");
    EXPECT_EQ(Box(&category, "txtCatURL"), "other url");
    EXPECT_EQ(Trim(ReadRecord<CategoryRecord>(categories, 1).CatHeader), "h");
    // Saved on purpose now: both changes are kept.
    messages.clear();
    Click(&category, "cmdSave");
    EXPECT_TRUE(messages.shown().empty()) << messages.lastText();
    EXPECT_EQ(Trim(ReadRecord<CategoryRecord>(categories, 1).CatHeader), "mine");
    EXPECT_EQ(Trim(ReadRecord<CategoryRecord>(categories, 1).CatURL), "other url");

    // The record went while the operator typed: offered back for Add New.
    Site s;
    frmAuctionEdit window(s.dir.path());
    ClickEntry(&window, 2);
    Child<QLineEdit>(&window, "txtItemName")->setText("Typed again");
    WriteRecords(s.auctions, std::vector<AuctionRecord>{Auction("aaaaaaaa.htm", "Ann", "2099")});
    QTRY_COMPARE_WITH_TIMEOUT(Entries(&window).size(), 1, 5000);
    messages.clear();
    messages.answer(MsgResult::Ok);
    messages.answer(MsgResult::Yes);
    Click(&window, "cmdSaveEdit");
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[1].text, admin::kPutTypedBackGone);
    EXPECT_EQ(Box(&window, "txtItemName"), "Typed again");
    EXPECT_EQ(Box(&window, "txtName"), "Cy");
    EXPECT_EQ(RecordCount<AuctionRecord>(s.auctions), 1);
    Click(&window, "cmdAddNew");
    ASSERT_EQ(RecordCount<AuctionRecord>(s.auctions), 2);
    EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(s.auctions, 2).ItemName), "Typed again");
}

// The selected record removed by another run: Delete and Validate say so
// after their own words, naming the entry.
TEST(OtherRun, ARecordRemovedMeanwhileIsNamed) {
    Site s;
    MessageRecorder messages;
    frmAuctionEdit window(s.dir.path());
    ClickEntry(&window, 2);
    WriteRecords(s.auctions, std::vector<AuctionRecord>{Auction("aaaaaaaa.htm", "Ann", "2099")});
    QTRY_COMPARE_WITH_TIMEOUT(Entries(&window).size(), 1, 5000);
    EXPECT_EQ(Box(&window, "txtName"), "");
    Click(&window, "cmdDelete");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text,
              "You must first select an Item to delete\n\nThe entry you had selected, \"Cy Cy item\", was removed "
              "by another run of Gavlin.");
    EXPECT_EQ(messages.shown()[0].title, "Delete Error");
    // Once the operator has looked at the list again, the box is the plain one.
    messages.clear();
    ClickEntry(&window, 0);
    Click(&window, "cmdSaveEdit");  // Ann as she is; the list is read anew with nothing selected
    Click(&window, "cmdDelete");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "You must first select an Item to delete");

    // A validation list: the entry may have gone by being validated.
    AuctionRecord waiting = Auction("dddddddd.htm", "Dee", "2099");
    waiting.Validated = "N";
    AppendRecord(s.auctions, waiting);
    frmUnValidatedItems validation(s.dir.path());
    ClickEntry(&validation, 0);
    waiting.Validated = "Y";
    WriteRecord(s.auctions, 2, waiting);
    QTRY_COMPARE_WITH_TIMEOUT(Entries(&validation).size(), 0, 5000);
    messages.clear();
    Click(&validation, "cmdValidate");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text,
              "You Must Select an Auction to Validate!\n\nThe entry you had selected, \"Dee Dee item\", is no longer "
              "listed: another run of Gavlin validated or removed it.");
}

TEST(OtherRun, ValidationWindowsValidateOnlyTheRecordAsShown) {
    Site s;
    const auto users = RecordPath<UserRecord>(s.dir.path());
    UserRecord ann;
    ann.Alias = "ann";
    ann.RealName = "Ann";
    ann.Validated = "N";
    UserRecord cy = ann;
    cy.Alias = "cy";
    cy.RealName = "Cy";
    WriteRecords(users, std::vector<UserRecord>{ann, cy});
    WriteRecords(s.auctions, std::vector<AuctionRecord>{Auction("aaaaaaaa.htm", "Ann", "2099"),
                                                        Auction("bbbbbbbb.htm", "Bob", "1998"),
                                                        Auction("cccccccc.htm", "Cy", "2099")});
    std::string auctions = ReadWholeFile(s.auctions);
    for (int i = 0; i < 3; ++i) auctions[static_cast<std::size_t>(i * AuctionRecord::Length + 12)] = 'N';
    WriteWholeFile(s.auctions, auctions);
    MessageRecorder messages;

    // Bob's auction closes before Cy's is validated: Cy's, one place up, gets the flag.
    frmUnValidatedItems items(s.dir.path());
    ClickEntry(&items, 2);
    Maintenance(s.dir.path());
    Click(&items, "cmdValidate");
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(ReadRecord<AuctionRecord>(s.auctions, 2).Validated, "Y");
    EXPECT_EQ(ReadRecord<AuctionRecord>(s.auctions, 1).Validated, "N");
    // Changed meanwhile by another window: the operator has not seen it, nothing is validated.
    ClickEntry(&items, 0);
    AuctionRecord annItem = ReadRecord<AuctionRecord>(s.auctions, 1);
    annItem.MinBid = "40";
    WriteRecord(s.auctions, 1, annItem);
    std::string before = ReadWholeFile(s.auctions);
    Click(&items, "cmdValidate");
    ExpectChangedBox(messages);
    EXPECT_EQ(ReadWholeFile(s.auctions), before);
    EXPECT_EQ(Selected(&items), 0);
    EXPECT_EQ(Box(&items, "txtMinBid"), "40");

    // A user removed meanwhile: the one now at that place is not validated.
    messages.clear();
    frmuvalid uvalid(s.dir.path());
    ClickEntry(&uvalid, 0);
    WriteRecords(users, std::vector<UserRecord>{cy});
    before = ReadWholeFile(users);
    Click(&uvalid, "cmdValidate");
    ExpectChangedBox(messages);
    EXPECT_EQ(ReadWholeFile(users), before);
    EXPECT_EQ(Entries(&uvalid), QStringList({"Cy"}));
    EXPECT_EQ(Selected(&uvalid), -1);
    EXPECT_EQ(Box(&uvalid, "txtRealName"), "");
}

TEST(OtherRun, ConfigurationSavedMeanwhileIsNotWrittenOver) {
    TempDir dir;
    const auto file = RecordPath<ConfigRecord>(dir.path());
    ConfigRecord c = DefaultConfigRecord();
    c.FTPHostName = "ftp.old";
    WriteRecord(file, 1, c);
    MessageRecorder messages;
    frmConfig window(dir.path());
    Child<QLineEdit>(&window, "txtEmailAddress")->setText("me@example.com");
    c.FTPHostName = "ftp.other-run";
    WriteRecord(file, 1, c);
    const std::string other = ReadWholeFile(file);

    Click(&window, "cmdSave");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_NE(messages.shown()[0].text.find("changed by another run of Gavlin"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(file), other);
    EXPECT_EQ(Box(&window, "txtFTPHostName"), "ftp.other-run");
    // Once shown, a save keeps the other run's change and adds the operator's.
    Child<QLineEdit>(&window, "txtEmailAddress")->setText("me@example.com");
    Click(&window, "cmdSave");
    EXPECT_EQ(messages.shown().size(), 1u);
    const ConfigRecord saved = ReadRecord<ConfigRecord>(file, 1);
    EXPECT_EQ(Trim(saved.FTPHostName), "ftp.other-run");
    EXPECT_EQ(Trim(saved.EmailAddress), "me@example.com");
}

}  // namespace
}  // namespace gavlin::test
