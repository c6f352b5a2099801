/*
 * Runs the "examine" command end to end through RunCommand against a temporary site directory, and
 * checks its console output, exit status, the record files it writes and the message and work
 * files it leaves behind. The first test feeds saved mail fixtures and follows them into user and
 * auction records. The second forces two kinds of failure and checks that the messages survive.
 * The third covers a directory with no messages. Each test builds its own TempDir, so no state
 * passes between tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "MailTestSupport.h"
#include "cli/Cli.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// The five fixture names. The expected output never calls hello.msg an Incoming Gavlin Message, so
// it is the one that is examined and then passed over.
const char* const kFixtures[] = {"register-qp.msg", "newitem-qp.msg", "newitem-plain.msg", "bid-plain.msg",
                                 "hello.msg"};

// copy_file fails when the target exists, so this expects a fresh directory with none of these
// names in it.
void CopyFixtures(const TempDir& d) {
    for (const char* f : kFixtures) std::filesystem::copy_file(MailFixture(f), d / f);
}

}  // namespace

// Messages as a mail program saves them: quoted-printable bodies with soft
// line breaks, plain bodies, CR LF and LF line ends, browser form encoding.
TEST(ExamineCommand, ExaminesMailProgramMessagesAndDeletesThem) {
    TempDir d;
    SetAutoValidate(d.path(), "Y");
    AddItem(d.path(), "abcdefgh.htm", "10");
    CopyFixtures(d);
    // A work file left over from an earlier run. The test checks afterwards that it and pass.3 are
    // both gone.
    d.write("pass.2", "left over\r\n");
    std::ostringstream out, err;
    // Messages are examined in name order (bid, hello, newitem, register), but the stored changes
    // are logged as registrations, then items, then bids. That is why Joe Smith is added before
    // both items, and the bid from bid-plain.msg comes last.
    ASSERT_EQ(RunCommand("examine", d.path(), out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(),
              "Examining Incoming Messages\n"
              "Examining Message : bid-plain.msg\n"
              "Message bid-plain.msg is an Incoming Gavlin Message!\n"
              "Examining Message : hello.msg\n"
              "Examining Message : newitem-plain.msg\n"
              "Message newitem-plain.msg is an Incoming Gavlin Message!\n"
              "Examining Message : newitem-qp.msg\n"
              "Message newitem-qp.msg is an Incoming Gavlin Message!\n"
              "Examining Message : register-qp.msg\n"
              "Message register-qp.msg is an Incoming Gavlin Message!\n"
              "Adding Joe Smith To user Database\n"
              "Adding 3D glasses To Auctions Database\n"
              "Adding 3D glasses To Auctions Database\n"
              "Adding New High Bidderjoe@example.com To Auctions Database\n");
    // A batch that succeeds deletes every message file it examined, including hello.msg, which
    // carried no form.
    for (const char* f : kFixtures) EXPECT_FALSE(d.exists(f)) << f;
    EXPECT_FALSE(d.exists("pass.2"));
    EXPECT_FALSE(d.exists("pass.3"));

    UserRecord joe;
    joe.Alias = "joe";
    joe.RealName = "Joe Smith";
    joe.Password = "Secret";
    joe.Email = "joe@example.com";
    joe.Address = "12 Long Road, Flat 3 & Garden";  // the visitor's "&" stays in the value
    joe.City = "Springfield";
    joe.State = "IL";
    joe.Zip = "62704";
    joe.Phone = "+1 217 555 0100";
    joe.Country = "USA";
    joe.Validated = "Y";
    // The whole encoded record is compared, so a difference in padding or field width fails the
    // test as well as a wrong value.
    EXPECT_EQ(d.read("reguser.dat"), EncodeRecord(joe));

    // items[0] is the item added above with minimum 10, now bid up to 12.50. items[1] comes from
    // newitem-plain.msg, whose seller is not a member. items[2] comes from newitem-qp.msg.
    auto items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].HighPrice, FitField("12.50", 10));
    EXPECT_EQ(items[0].HighBidder, FitField("joe@example.com", 30));
    EXPECT_EQ(Trim(items[1].ItemName), "3D glasses");
    EXPECT_EQ(Trim(items[1].SellerAlias), "Not Registered as User");
    EXPECT_EQ(Trim(items[1].MinBid), "5");

    AuctionRecord qp = items[2];
    EXPECT_EQ(qp.Validated, "Y");
    EXPECT_EQ(Trim(qp.SellerAlias), "joe");
    EXPECT_EQ(Trim(qp.Category), "Eye wear");
    EXPECT_EQ(Trim(qp.ItemName), "3D glasses");
    EXPECT_EQ(Trim(qp.ImageURL), "http://example.org/img/3d.jpg?size=large");
    // The four end fields joined together: month 12, day 24, year 2026, hour 18.
    EXPECT_EQ(qp.EndMonth + qp.EndDay + qp.EndYear + qp.EndHour, "1224202618");
    EXPECT_EQ(Trim(qp.Description), "Red and blue lenses.  Fits over glasses; 100% plastic.");
    // The seller address is stored in the case the form sent, while the alias lookup still found
    // joe.
    EXPECT_EQ(Trim(qp.SellerEmail), "JOE@example.com");
    EXPECT_EQ(Trim(qp.SellerPassword), "Secret");
    EXPECT_EQ(Trim(qp.MinBid), "10");
    // A newly stored item has no high or previous bid.
    EXPECT_EQ(Trim(qp.HighPrice + qp.HighBidder + qp.LastPrice + qp.LastBidder), "");
}

TEST(ExamineCommand, ErrorKeepsTheMessageFiles) {
    TempDir d;
    SetAutoValidate(d.path(), "N");
    CopyFixtures(d);
    // Because pass.2 is a directory here, the work file cannot be written.
    std::filesystem::create_directory(d / "pass.2");  // the work file cannot be written
    std::ostringstream out, err;
    // The run fails with status 1, the error names the path, every message stays, and no user
    // record is written.
    EXPECT_EQ(RunCommand("examine", d.path(), out, err), 1);
    EXPECT_NE(err.str().find((d / "pass.2").string()), std::string::npos) << err.str();
    for (const char* f : kFixtures) EXPECT_TRUE(d.exists(f)) << f;
    EXPECT_FALSE(d.exists("reguser.dat"));

    // A directory that cannot be written is refused before anything is read, with what to do.
    TempDir readOnly;
    SetAutoValidate(readOnly.path(), "N");
    CopyFixtures(readOnly);
    // Others' write permission is removed from the directory, so the process started by
    // RunAsNobody cannot write there.
    OpenForNobody(readOnly.path());
    std::filesystem::permissions(readOnly.path(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    int rc = RunAsNobody([&] {
        std::ostringstream out, err;
        int status = RunCommand("examine", readOnly.path(), out, err);
        bool told =
            err.str().find("cannot be written") != std::string::npos && err.str().find("--dir") != std::string::npos;
        // Returning 99 when the hint is missing keeps a wrong message apart from a correct status
        // of 1.
        return told ? status : 99;
    });
    EXPECT_EQ(rc, 1);
    for (const char* f : kFixtures) EXPECT_TRUE(readOnly.exists(f)) << f;
}

// An empty directory is a normal run with status 0 and only the heading line.
TEST(ExamineCommand, NoMessageFilesIsANormalEnd) {
    TempDir d;
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand("examine", d.path(), out, err), 0);
    EXPECT_EQ(out.str(), "Examining Incoming Messages\n");
}
