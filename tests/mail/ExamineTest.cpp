/*
 * Drives ExamineIncomingMessages directly and collects its status lines in a LinesLog. Each test
 * gets a fresh TempDir, manual validation and a fixed clock, all set up in SetUp. A test writes
 * .msg files, runs one batch, then reads reguser.dat and auctions.dat back as records to see what
 * was stored, refused, decoded or cut to width. Other tests pin the work files pass.2 and pass.3,
 * the order in which registrations, items and bids are applied, the seeded page names given to new
 * items, and that unreadable files or a full disk leave the record files as they were.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "mail/ExamineIncomingMessages.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/Random.h"
#include "store/Directory.h"
#include "store/NewItemPageName.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace {

class Examine : public testing::Test {
protected:
    // Manual validation ("N") is the default here. The fixed time 2026-03-07 09:05:01 shows up in
    // bid records as the date "03-07-2026" and the hour "09".
    void SetUp() override {
        SetAutoValidate(d.path(), "N");
        SetClockForTests([] {
            LocalTime t;
            t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 1;
            return t;
        });
    }
    // An empty function clears the override, so later tests in the same binary are not held to the
    // fixed time.
    void TearDown() override { SetClockForTests({}); }

    // Returns every line one batch over d logs, starting with the "Examining Incoming Messages"
    // heading.
    Lines run() {
        LinesLog log;
        ExamineIncomingMessages(d.path(), log);
        return log.lines;
    }
    std::vector<UserRecord> users() const { return ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path())); }
    std::vector<AuctionRecord> items() const {
        return ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
    }

    TempDir d;
};

// True only for eight lower-case ASCII letters followed by ".htm", 12 characters in all. For
// example, "abcdefgh.htm" passes, while "ABCDEFGH.htm" and "abcdefg.htm" fail.
bool IsNewPageName(const std::string& stored) {
    if (stored.size() != 12 || stored.substr(8) != ".htm") return false;
    for (char c : stored.substr(0, 8))
        if (c < 'a' || c > 'z') return false;
    return true;
}

}  // namespace

// Even when there are no messages, work files from an earlier run are removed.
TEST_F(Examine, WithoutMessageFilesOnlyTheFirstLine) {
    d.write("pass.2", "old\r\n");
    d.write("pass.3", "old\r\n");
    EXPECT_EQ(run(), Lines{"Examining Incoming Messages"});
    EXPECT_FALSE(d.exists("pass.2"));
    EXPECT_FALSE(d.exists("pass.3"));
}

// Hello.MSG is examined despite its upper-case extension, while notes.txt is not. The marker line
// "GAVLIN=" is not joined with the next line here, so no form is found, and no work file or user
// record is written.
TEST_F(Examine, OtherMailIsPassedOver) {
    d.write("pass.2", "old\r\n");
    d.write("Hello.MSG", "Subject: hi\r\n\r\nGAVLIN=\r\nREGISTER\r\n");
    d.write("notes.txt", "GAVLIN=REGISTER&ALIAS=x");
    EXPECT_EQ(run(), (Lines{"Examining Incoming Messages", "Examining Message : Hello.MSG"}));
    EXPECT_FALSE(d.exists("pass.2"));
    EXPECT_FALSE(d.exists("pass.3"));
    EXPECT_FALSE(d.exists("reguser.dat"));
}

TEST_F(Examine, WorkFilesHoldTheJoinedAndDecodedTextsInNaturalOrder) {
    d.write("10.msg", "Subject: b\nGAVLIN=3DNEWBID&ITEMBID=3D1=\n0\n");
    d.write("2.msg", "Subject: a\r\nGAVLIN=NEWBID&EMAIL=a%40b+c=3D\r\n");
    d.write("1.txt", "GAVLIN=NEWBID");
    EXPECT_EQ(run(), (Lines{"Examining Incoming Messages", "Examining Message : 2.msg",
                            "Message 2.msg is an Incoming Gavlin Message!", "Examining Message : 10.msg",
                            "Message 10.msg is an Incoming Gavlin Message!"}));
    // pass.2 holds each message with its line ends removed (the Subject line runs into the form),
    // followed by one CR LF per message.
    EXPECT_EQ(d.read("pass.2"),
              "Subject: aGAVLIN=NEWBID&EMAIL=a%40b+c=3D\r\nSubject: bGAVLIN=3DNEWBID&ITEMBID=3D10\r\n");
    EXPECT_EQ(d.read("pass.3"), "Subject: aGAVLIN=NEWBID&EMAIL=a@b c=3D\r\nSubject: bGAVLIN=NEWBID&ITEMBID=10\r\n");
    // The batch commits the deletion of the message files it examined; other files stay.
    EXPECT_FALSE(d.exists("2.msg"));
    EXPECT_FALSE(d.exists("10.msg"));
    EXPECT_TRUE(d.exists("1.txt"));
}

// A form quoted in a reply, forwarded, or brought back by a delivery report
// was sent before: it is passed over with a line that says why, and only the
// sender's own form reaches the work files, a typed "&" decoded in pass.3.
TEST_F(Examine, OnlyTheSendersOwnFormsReachTheWorkFiles) {
    // 1.msg has its form only on a ">" line. 2.msg has an empty Return-Path, which the expected
    // line calls a delivery report. 3.msg has its own form plus a quoted one, and only the
    // unquoted form reaches pass.2.
    d.write("1.msg", "Subject: Re: receipt\r\n\r\nThanks!\r\n> GAVLIN=NEWBID&ITEMBID=5\r\n");
    d.write("2.msg", "Return-Path: <>\r\nSubject: Undelivered\r\n\r\nGAVLIN=REGISTER&ALIAS=x\r\n");
    d.write("3.msg",
            "Subject: Re: receipt\r\n\r\nGAVLIN=NEWBID&ITEMBID=7&EMAIL=a%26b\r\n> GAVLIN=NEWBID&ITEMBID=5\r\n");
    EXPECT_EQ(run(), (Lines{"Examining Incoming Messages", "Examining Message : 1.msg",
                            "Message 1.msg is passed over: its form is on a line quoted with \">\"",
                            "Examining Message : 2.msg", "Message 2.msg is passed over: it is a delivery report",
                            "Examining Message : 3.msg", "Message 3.msg is an Incoming Gavlin Message!"}));
    EXPECT_EQ(d.read("pass.2"), "Subject: Re: receiptGAVLIN=NEWBID&ITEMBID=7&EMAIL=a%26b\r\n");
    EXPECT_EQ(d.read("pass.3"), "Subject: Re: receiptGAVLIN=NEWBID&ITEMBID=7&EMAIL=a&b\r\n");
    EXPECT_FALSE(d.exists("reguser.dat"));
}

// What is refused changes nothing: a second registration of an address (the
// first member keeps their password), a minimum bid or a bid that is not
// wholly a number, and under manual validation a bid from a member the
// operator has not validated. Refused registrations and items get a status
// line; a refused bid, like one with a wrong password, none.
TEST_F(Examine, RefusalsChangeNothing) {
    AddUser(d.path(), "amy@x.org", "pw", "Amy");
    UserRecord nat;
    nat.Email = "nat@x.org", nat.Password = "pw", nat.Alias = "Nat", nat.Validated = "N";
    AppendRecord(RecordPath<UserRecord>(d.path()), nat);
    AddItem(d.path(), "abcdefgh.htm", "10");
    auto bid = [](const std::string& who, const std::string& amount) {
        return "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=" + who + "&PASSWORD=pw&ITEMBID=" + amount + "\n";
    };
    // This differs from amy's address only in case and a leading "+" (space), and is still
    // refused, so her password stays "pw".
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=Mallory&REALNAME=M&EMAIL=+AMY%40X.ORG&PASSWORD=stolen\n");
    d.write("2.msg", "GAVLIN=REGISTER&ALIAS=New1&REALNAME=N1&EMAIL=new%40x.org&PASSWORD=one\n");
    // The same address was registered by 2.msg earlier in this batch, so this one is refused. u[2]
    // keeps New1 and password "one".
    d.write("3.msg", "GAVLIN=REGISTER&ALIAS=New2&REALNAME=N2&EMAIL=new%40x.org&PASSWORD=two\n");
    d.write("4.msg", "GAVLIN=NEWAUCTION&ITEMNAME=Harp&EMAIL=amy%40x.org&PASSWORD=pw&MINBID=30+EUR\n");
    // An empty minimum bid is accepted and stored blank. A non-numeric one such as "30 EUR" is
    // refused with a line.
    d.write("5.msg", "GAVLIN=NEWAUCTION&ITEMNAME=Drum&EMAIL=amy%40x.org&PASSWORD=pw&MINBID=\n");
    d.write("6.msg", bid("nat%40x.org", "50"));
    d.write("7.msg", bid("new%40x.org", "50"));
    d.write("8.msg", bid("amy%40x.org", "32%2C50"));
    d.write("9.msg", bid("amy%40x.org", "1.000%2C00"));
    d.write("10.msg", bid("amy%40x.org", "-40"));
    d.write("11.msg", bid("amy%40x.org", "32.50"));
    d.write("12.msg", bid("amy%40x.org", "32.10"));
    // Every one of the 12 messages logs two lines, so skipping the heading plus 24 lines leaves
    // only the stored and refused changes.
    const Lines lines = run();
    EXPECT_EQ(
        Lines(lines.begin() + 1 + 2 * 12, lines.end()),
        (Lines{"Registration for AMY@X.ORG refused: the address is registered already", "Adding N1 To user Database",
               "Registration for new@x.org refused: the address is registered already",
               "Item Harp from amy@x.org refused: the minimum bid 30 EUR is not a number",
               "Adding Drum To Auctions Database", "Adding New High Bidderamy@x.org To Auctions Database"}));
    const auto u = users();
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(Trim(u[0].Password), "pw");
    EXPECT_EQ(Trim(u[2].Alias), "New1");
    EXPECT_EQ(Trim(u[2].Password), "one");
    const auto all = items();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Trim(all[0].HighPrice), "32.50");
    EXPECT_EQ(Trim(all[0].HighBidder), "amy@x.org");
    EXPECT_EQ(Trim(all[1].ItemName), "Drum");
    EXPECT_EQ(Trim(all[1].MinBid), "");
}

// Under automatic validation a member's flag is not looked at, as before.
TEST_F(Examine, AutomaticValidationLetsEveryMemberBid) {
    // With "Y", nat's "N" flag is ignored, and her bid of 12 over the minimum of 10 takes the
    // lead.
    SetAutoValidate(d.path(), "Y");
    UserRecord nat;
    nat.Email = "nat@x.org", nat.Password = "pw", nat.Alias = "Nat", nat.Validated = "N";
    AppendRecord(RecordPath<UserRecord>(d.path()), nat);
    AddItem(d.path(), "abcdefgh.htm", "10");
    d.write("1.msg", "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=nat%40x.org&PASSWORD=pw&ITEMBID=12\n");
    run();
    EXPECT_EQ(Trim(items().at(0).HighBidder), "nat@x.org");
}

TEST_F(Examine, RegistrationStoresEveryFieldCutToWidth) {
    const std::string alias40(40, 'a');
    // %0D%0A in ADDRESS becomes two spaces. "%2B" becomes "+". The leading and trailing spaces of
    // REALNAME are kept in the record but not in the log line.
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=" + alias40 +
                         "&REALNAME=++Joe+Smith++&PASSWORD=pw&EMAIL=joe%40example.com&ADDRESS=1+Main+St%0D%0AFlat+2"
                         "&CITY=Rome&STATE=NY&ZIP=13440&PHONE=%2B1+555&COUNTRY=USA\n");
    // Fields the form leaves out are stored blank.
    d.write("2.msg", "GAVLIN=REGISTER&ALIAS=anon&EMAIL=anon%40example.com\n");
    d.write("3.msg", "GAVLIN=REGISTER&REALNAME=&ALIAS=\n");  // a blank name still gets its line
    EXPECT_EQ(run(), (Lines{"Examining Incoming Messages", "Examining Message : 1.msg",
                            "Message 1.msg is an Incoming Gavlin Message!", "Examining Message : 2.msg",
                            "Message 2.msg is an Incoming Gavlin Message!", "Examining Message : 3.msg",
                            "Message 3.msg is an Incoming Gavlin Message!", "Adding Joe Smith To user Database",
                            "Adding  To user Database"}));
    UserRecord want;
    want.Alias = alias40;
    want.RealName = "  Joe Smith  ";
    want.Password = "pw";
    want.Email = "joe@example.com";
    want.Address = "1 Main St  Flat 2";
    want.City = "Rome";
    want.State = "NY";
    want.Zip = "13440";
    want.Phone = "+1 555";
    want.Country = "USA";
    want.Validated = "N";
    UserRecord anon;
    anon.Alias = "anon";
    anon.Email = "anon@example.com";
    anon.Validated = "N";
    UserRecord blank;
    blank.Validated = "N";
    // Both sides go through EncodeRecord, so the 40-character alias is cut the same way on each.
    EXPECT_EQ(d.read("reguser.dat"), EncodeRecord(want) + EncodeRecord(anon) + EncodeRecord(blank));
}

TEST_F(Examine, ValidationModeSetsTheFlagOfNewRecords) {
    // Only an exact "Y" produces "Y". A space or a lower-case "y" produces "N".
    for (const auto& [mode, flag] :
         {std::pair{"Y", "Y"}, std::pair{"N", "N"}, std::pair{" ", "N"}, std::pair{"y", "N"}}) {
        TempDir dir;
        SetAutoValidate(dir.path(), mode);
        // One message naming both REGISTER and NEWAUCTION stores one user record and one item
        // record.
        dir.write("1.msg", "GAVLIN=REGISTER&GAVLIN=NEWAUCTION&ALIAS=x&ITEMNAME=y\n");
        LinesLog log;
        ExamineIncomingMessages(dir.path(), log);
        EXPECT_EQ(ReadRecord<UserRecord>(RecordPath<UserRecord>(dir.path()), 1).Validated, flag) << mode;
        EXPECT_EQ(ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(dir.path()), 1).Validated, flag) << mode;
    }
}

TEST_F(Examine, NewItemIsStoredWithPageNameAndSeller) {
    AddUser(d.path(), "seller@example.com", "pw", "Seller Sam");
    AddItem(d.path(), "oldoldol.htm", "1");
    // The seller is found even though EMAIL has a leading space and a different case, and PASSWORD
    // has spaces around it. Both values are still stored exactly as sent.
    d.write("1.msg",
            "GAVLIN=NEWAUCTION&CATEGORY=Toys&ITEMNAME=Yo-yo+%26+string&IMAGEURL=http%3A%2F%2Fx%2Fy.jpg&ENDMONTH=12"
            "&ENDDAY=24&ENDYEAR=2026&ENDTIME=18&DESCRIPTION=Line+one%0D%0ALine+two&EMAIL=+SELLER%40example.COM"
            "&PASSWORD=+PW+&MINBID=5.50\n");
    // A sender who is not a member still gets an item, marked "Not Registered as User".
    d.write("2.msg", "GAVLIN=NEWAUCTION&EMAIL=stranger%40example.com&MINBID=1\n");
    Lines lines = run();
    EXPECT_EQ(lines.back(), "Adding Yo-yo & string To Auctions Database");
    auto all = items();
    ASSERT_EQ(all.size(), 3u);
    AuctionRecord want;
    // The page name is random, so it is copied from the stored record and checked for its shape
    // separately.
    want.FileName = all[1].FileName;
    want.Validated = "N";
    want.SellerAlias = "Seller Sam";
    want.Category = "Toys";
    want.ItemName = "Yo-yo & string";
    want.ImageURL = "http://x/y.jpg";
    want.EndMonth = "12";
    want.EndDay = "24";
    want.EndYear = "2026";
    want.EndHour = "18";
    want.Description = "Line one  Line two";
    want.SellerEmail = " SELLER@example.COM";
    want.SellerPassword = " PW ";
    want.MinBid = "5.50";
    EXPECT_EQ(EncodeRecord(all[1]), EncodeRecord(want));
    EXPECT_TRUE(IsNewPageName(all[1].FileName)) << all[1].FileName;
    EXPECT_EQ(all[2].SellerAlias, FitField("Not Registered as User", 30));
    EXPECT_NE(all[1].FileName, all[2].FileName);
}

// Knowing a member's address is not enough to offer items in their name: the
// password must match, compared as a bid compares it (cut to the stored 10
// characters, trimmed, any case).
TEST_F(Examine, NewItemTakesTheMembersAliasOnlyWithTheirPassword) {
    AddUser(d.path(), "amy@x.org", "LongPasswo", "Amy");
    struct Case {
        const char* email;
        const char* password;  // nullptr: the form sends none
        const char* alias;
    };
    // "longpassword42" is cut to "longpasswo", which matches "LongPasswo" in any case. "LongPass"
    // and an empty or missing password do not match.
    const Case cases[] = {
        {"amy%40x.org", "LongPasswo", "Amy"},
        {"+AMY%40X.ORG+", "longpassword42", "Amy"},  // the rest of a long password is cut
        {"amy%40x.org", "LongPass", "Not Registered as User"},
        {"amy%40x.org", "", "Not Registered as User"},
        {"amy%40x.org", nullptr, "Not Registered as User"},
        {"bob%40x.org", "LongPasswo", "Not Registered as User"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string number = std::to_string(++n);
        d.write(number + ".msg", "GAVLIN=NEWAUCTION&ITEMNAME=item" + number + "&EMAIL="s + c.email +
                                     (c.password ? "&PASSWORD="s + c.password : ""s) + "&MINBID=1\n");
    }
    run();
    const auto all = items();
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(Trim(all[i].SellerAlias), cases[i].alias) << Trim(all[i].ItemName);
    // No run file or receipt is left, since receipts are not switched on here.
    EXPECT_FALSE(d.exists("gavlin.run"));
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".out").empty());  // receipts are off on this site
}

TEST_F(Examine, BatchStoresRegistrationsThenItemsThenBids) {
    SetAutoValidate(d.path(), "Y");  // a member registered in the batch may bid at once
    // The bid comes first in the listing, its item second, its bidder last.
    d.write("1.msg", "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=amy%40x.org&PASSWORD=pw&ITEMBID=20\n");
    // 2.msg and 3.msg come from an address that only 3.msg registers. Registrations are stored
    // first, so both items and the bid already find Amy.
    d.write("2.msg", "GAVLIN=NEWAUCTION&ITEMNAME=Lamp&EMAIL=amy%40x.org&PASSWORD=pw&MINBID=10\n");
    d.write("3.msg",
            "GAVLIN=REGISTER&GAVLIN=NEWAUCTION&ALIAS=Amy&REALNAME=Amy&EMAIL=amy%40x.org&PASSWORD=pw"
            "&ITEMNAME=Vase\n");
    // Reseeding with 7 before the run makes Lamp, the first new item, draw the same name as first.
    SeedRandomForTests(7);
    const std::string first = NewItemPageName(d.path(), [](std::string_view) { return false; });
    SeedRandomForTests(7);
    AddItem(d.path(), "abcdefgh.htm", "10");
    Lines lines = run();
    // The seven skipped lines are the heading plus two lines for each of the three messages.
    EXPECT_EQ(Lines(lines.begin() + 7, lines.end()),
              (Lines{"Adding Amy To user Database", "Adding Lamp To Auctions Database",
                     "Adding Vase To Auctions Database", "Adding New High Bidderamy@x.org To Auctions Database"}));
    auto all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(Trim(all[1].SellerAlias), "Amy");
    EXPECT_EQ(Trim(all[2].SellerAlias), "Amy");
    EXPECT_EQ(all[1].FileName, first);
    EXPECT_EQ(Trim(all[0].HighPrice), "20");
}

TEST_F(Examine, BidsRaiseTheTopBidInTurn) {
    AddUser(d.path(), "amy@x.org", "Secret", "Amy");
    AddUser(d.path(), "bob@x.org", "pw", "Bob");
    AddItem(d.path(), "abcdefgh.htm", "10");
    struct Bid {
        const char* email;
        const char* password;
        const char* amount;
        bool accepted;
    };
    const Bid bids[] = {
        {"amy%40x.org", "Secret", "5", false},
        {"amy%40x.org", "SECRET", "10", true},
        {"bob%40x.org", "pw", "10", false},
        {"bob%40x.org", "pw", "10.01+dollars", false},
        {"bob%40x.org", "pw", "10.01", true},
        {"bob%40x.org", "wrong", "50", false},
        {"nobody%40x.org", "pw", "50", false},
        {"amy%40x.org", "Secret", "%2450", false},
        {"+AMY%40X.ORG+", "secret", "1%2C000", false},
        {"+AMY%40X.ORG+", "secret", "11", true},
    };
    int n = 0;
    for (const Bid& b : bids)
        d.write(std::to_string(++n) + ".msg", "GAVLIN=NEWBID&IDENTIFICATION=ABCDEFGH.HTM+&EMAIL="s + b.email +
                                                  "&PASSWORD=" + b.password + "&ITEMBID=" + b.amount + "\n");
    Lines lines = run();
    Lines added(lines.begin() + 1 + 2 * n, lines.end());
    EXPECT_EQ(added, (Lines{"Adding New High Bidderamy@x.org To Auctions Database",
                            "Adding New High Bidderbob@x.org To Auctions Database",
                            "Adding New High BidderAMY@X.ORG To Auctions Database"}));
    AuctionRecord a = items().at(0);
    EXPECT_EQ(a.HighPrice, FitField("11", 10));
    // The winning bidder is stored as sent, with its spaces. The beaten 10.01 moves into the Last
    // fields.
    EXPECT_EQ(a.HighBidder, FitField(" AMY@X.ORG ", 30));
    EXPECT_EQ(a.HighDate, FitField("03-07-2026", 30));
    EXPECT_EQ(a.HighTime, "09");
    EXPECT_EQ(a.LastPrice, FitField("10.01", 10));
    EXPECT_EQ(a.LastBidder, FitField("bob@x.org", 30));
    EXPECT_EQ(a.LastDate, FitField("03-07-2026", 30));
    EXPECT_EQ(a.LastTime, "09");
    EXPECT_EQ(a.ItemName, FitField("item abcdefgh.htm", 25));
}

TEST_F(Examine, FirstBidLeavesThePreviousBidBlank) {
    AddUser(d.path(), "amy@x.org", "pw", "Amy");
    // An empty minimum lets a first bid of 0.5 through. With no earlier bid, the Last fields stay
    // blank.
    AddItem(d.path(), "abcdefgh.htm", "");
    d.write("1.msg", "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=amy%40x.org&PASSWORD=pw&ITEMBID=0.5\n");
    run();
    AuctionRecord a = items().at(0);
    EXPECT_EQ(Trim(a.HighPrice), "0.5");
    EXPECT_EQ(Trim(a.LastPrice + a.LastBidder + a.LastDate + a.LastTime), "");
}

TEST_F(Examine, RefusedBidGoesOnToTheNextItemWithThatName) {
    AddUser(d.path(), "amy@x.org", "pw", "Amy");
    // Items are checked in file order, page names are compared in any case, and a refusal moves on
    // to the next item of that name. 50 is refused by the 100 on the first item and accepted over
    // the 20 on TWINNAME.htm.
    AddItem(d.path(), "twinname.htm", "1", "100");
    AddItem(d.path(), "other123.htm", "1");
    AddItem(d.path(), "TWINNAME.htm", "1", "20");
    AddItem(d.path(), "twinname.htm", "1");
    d.write("1.msg", "GAVLIN=NEWBID&IDENTIFICATION=twinname.htm&EMAIL=amy%40x.org&PASSWORD=pw&ITEMBID=50\n");
    d.write("2.msg", "GAVLIN=NEWBID&IDENTIFICATION=twinname.htm&EMAIL=amy%40x.org&PASSWORD=pw&ITEMBID=60\n");
    d.write("3.msg", "GAVLIN=NEWBID&IDENTIFICATION=twinname.htm&EMAIL=amy%40x.org&PASSWORD=pw&ITEMBID=55\n");
    run();
    auto all = items();
    EXPECT_EQ(Trim(all[0].HighPrice), "100");
    EXPECT_EQ(Trim(all[1].HighPrice), "");
    EXPECT_EQ(Trim(all[2].HighPrice), "60");  // 50, then 60 over it
    EXPECT_EQ(Trim(all[2].LastPrice), "50");
    EXPECT_EQ(Trim(all[3].HighPrice), "55");  // 55 is refused by the two before
}

TEST_F(Examine, LongAddressesAndPasswordsStillFindTheUser) {
    SetAutoValidate(d.path(), "Y");
    // The records keep only part of this address (a bidder field holds its first 30 characters),
    // yet registration, the item and the bid all find the user.
    const std::string email = "a.very.long.address.indeed@example.com";  // 38 characters
    const std::string password = "LongPassword42";
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=Longo&EMAIL=" + email + "&PASSWORD=" + password + "\n");
    d.write("2.msg", "GAVLIN=NEWAUCTION&ITEMNAME=Kite&EMAIL=" + email + "&PASSWORD=" + password + "&MINBID=1\n");
    d.write("3.msg",
            "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=" + email + "&PASSWORD=longpassword42&ITEMBID=3\n");
    // "LongPassw" is 9 characters, so it does not match the stored "LongPasswo", and the bid of 4
    // is refused.
    d.write("4.msg", "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=" + email + "&PASSWORD=LongPassw&ITEMBID=4\n");
    AddItem(d.path(), "abcdefgh.htm", "1");
    run();
    auto all = items();
    EXPECT_EQ(Trim(all[1].SellerAlias), "Longo");
    EXPECT_EQ(Trim(all[0].HighPrice), "3");
    EXPECT_EQ(all[0].HighBidder, email.substr(0, 30));
}

TEST_F(Examine, NewPageNamesAvoidNamesAlreadyTaken) {
    // Draw the names the seeded source will give, then take them beforehand.
    SeedRandomForTests(42);
    // Draws a, b and c from seed 42 without checking whether the names are taken.
    auto never = [](std::string_view) { return false; };
    const std::string a = NewItemPageName(d.path(), never), b = NewItemPageName(d.path(), never),
                      c = NewItemPageName(d.path(), never);
    // a is taken by an existing item and b by a page file under HTML/, both written in upper case.
    // The first new item therefore skips both and gets c, so taken names are compared in any case.
    AddItem(d.path(), UpperAscii(a), "1");
    std::string upper = UpperAscii(b);
    d.write("HTML/" + upper, "<html></html>");
    d.write("1.msg", "GAVLIN=NEWAUCTION&ITEMNAME=one\n");
    d.write("2.msg", "GAVLIN=NEWAUCTION&ITEMNAME=two\n");
    SeedRandomForTests(42);
    run();
    auto all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].FileName, c);
    EXPECT_TRUE(IsNewPageName(all[2].FileName));
    EXPECT_NE(all[2].FileName, c);
    EXPECT_NE(all[2].FileName, a);
    EXPECT_NE(all[2].FileName, b);
}

TEST_F(Examine, QuotedPrintableEqualsOnlyInQuotedPrintableMessages) {
    // 1.msg is not quoted-printable, so "3D" and "x=3Dy" stay as written.
    d.write("1.msg", "GAVLIN=NEWAUCTION&ITEMNAME=3D+glasses&DESCRIPTION=x=3Dy\n");
    // 2.msg is quoted-printable. "=3D3D" decodes to "=3D" and "=3Dx=3Dy" to "=x=y". The soft break
    // then joins "%3D3D", which form decoding turns into "=3D". It is not decoded a second time,
    // which gives "x=y=3D".
    d.write("2.msg", "GAVLIN=3DNEWAUCTION&ITEMNAME=3D3D+glasses&DESCRIPTION=3Dx=3Dy=\n%3D3D\n");
    run();
    auto all = items();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Trim(all[0].ItemName), "3D glasses");
    EXPECT_EQ(Trim(all[0].Description), "x=3Dy");
    EXPECT_EQ(Trim(all[1].ItemName), "3D glasses");
    EXPECT_EQ(Trim(all[1].Description), "x=y=3D");
}

TEST_F(Examine, HostileMessagesNeverDamageTheRecordFiles) {
    struct Case {
        const char* what;
        std::string message;
        std::size_t users, items;
        std::string firstAlias;
    };
    // Each case runs in its own directory under automatic validation. The record files must stay
    // whole multiples of the record length, with the expected record counts. Repeated keys keep
    // their first value, a "%" at the line end is dropped, and a form with only empty bid fields
    // stores nothing.
    for (const Case& c : {
             Case{"NUL bytes", "GAVLIN=REGISTER&ALIAS=a\0b&EMAIL=x\0\n"s, 1, 0, "a\0b"s},
             Case{"8-bit and invalid UTF-8", "GAVLIN=REGISTER&ALIAS=\xff\xc3(%FF%C0&CITY=\xe9\n", 1, 0,
                  "\xff\xc3(\xff\xc0"},
             Case{"CR line ends", "Subject: x\rGAVLIN=REGISTER&ALIAS=cr\r&CITY=y\r", 1, 0, "cr"},
             Case{"no final line end", "GAVLIN=REGISTER&ALIAS=last", 1, 0, "last"},
             Case{"% at the line end", "GAVLIN=REGISTER&ALIAS=a%\r\n", 1, 0, "a"},
             Case{"& and = everywhere", "GAVLIN=NEWAUCTION&&&&====&ITEMNAME==&=&&DESCRIPTION=a=b=c&=&\n", 0, 1, ""},
             Case{"repeated keys", "GAVLIN=REGISTER&GAVLIN=REGISTER&ALIAS=1&ALIAS=2\n", 1, 0, "1"},
             Case{"marker with nothing after it", "x GAVLIN=REGISTER  \n", 0, 0, ""},
             Case{"keys without values", "GAVLIN=NEWBID&IDENTIFICATION=&EMAIL=&PASSWORD=&ITEMBID=\n", 0, 0, ""},
             Case{"only line ends", "\r\n\r\n\n\r", 0, 0, ""},
         }) {
        TempDir dir;
        SetAutoValidate(dir.path(), "Y");
        dir.write("1.msg", c.message);
        LinesLog log;
        ASSERT_NO_THROW(ExamineIncomingMessages(dir.path(), log)) << c.what;
        auto u = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(dir.path()));
        auto a = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(dir.path()));
        EXPECT_EQ(u.size(), c.users) << c.what;
        EXPECT_EQ(a.size(), c.items) << c.what;
        EXPECT_EQ(dir.read("reguser.dat").size() % UserRecord::Length, 0u) << c.what;
        EXPECT_EQ(dir.read("auctions.dat").size() % AuctionRecord::Length, 0u) << c.what;
        if (!u.empty()) {
            EXPECT_EQ(Trim(u[0].Alias), c.firstAlias) << c.what;
        }
    }
}

TEST_F(Examine, TenMegabyteMessageIsHandledLikeAnyOther) {
    std::string big = "Subject: big\r\n\r\nGAVLIN=NEWAUCTION&ITEMNAME=Big&DESCRIPTION=";
    // The description runs to about 10 MB in 998-character lines. Its line ends are dropped and it
    // is stored as the first 5000 characters, while MINBID after it is still read.
    const std::string line(998, 'x');
    while (big.size() < 10'000'000) big += line + "\r\n";
    big += "&MINBID=7\r\n";
    d.write("1.msg", big);
    // The small message after the big one is still processed.
    d.write("2.msg", "GAVLIN=REGISTER&ALIAS=small\n");
    run();
    auto all = items();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Description, std::string(5000, 'x'));
    EXPECT_EQ(Trim(all[0].MinBid), "7");
    EXPECT_EQ(users().size(), 1u);
}

TEST_F(Examine, UnreadableMessageFileIsAnErrorNamingIt) {
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=a\n");
    d.write("2.msg", "GAVLIN=REGISTER&ALIAS=b\n");
    ::chmod((d / "2.msg").c_str(), 0);
    OpenForNobody(d.path());
    ::chmod(d.path().c_str(), 0777);
    int rc = RunAsNobody([&] {
        LinesLog log;
        try {
            ExamineIncomingMessages(d.path(), log);
        } catch (const FileError& e) {
            // Returning 2 marks an error that does not name the file, and 3 marks a run that did
            // not fail at all.
            return std::string(e.what()).find("2.msg") != std::string::npos ? 0 : 2;
        }
        return 3;
    });
    EXPECT_EQ(rc, 0);
    // 1.msg could be read, yet no user record is written, because the failure aborts the whole
    // batch.
    EXPECT_FALSE(d.exists("reguser.dat"));
}

// The batch is one unit: a full disk stores nothing, sends no receipt (made
// before the records failed) and keeps the message.
TEST_F(Examine, FullDiskEndsTheRunAndStoresNothing) {
    AddItem(d.path(), "abcdefgh.htm", "1");
    const std::string before = d.read("auctions.dat");
    d.write("gavlin.ini", "[notices]\nreceipts = on\n");
    d.write("1.msg", "GAVLIN=REGISTER&GAVLIN=NEWAUCTION&ALIAS=Amy&ITEMNAME=Lamp&EMAIL=amy%40x.org\n");
    // Ignoring SIGXFSZ turns an oversized write into a failed call instead of killing the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // auctions.dat already holds one record, so a limit of one and a half records makes the next
    // append fail.
    small.rlim_cur = AuctionRecord::Length + AuctionRecord::Length / 2;
    setrlimit(RLIMIT_FSIZE, &small);
    LinesLog log;
    try {
        ExamineIncomingMessages(d.path(), log);
        ADD_FAILURE() << "the append should have failed";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("auctions.dat"), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    // The receipt was made before the failure, yet no .out file, journal, pass.2 or run file is
    // left behind.
    EXPECT_EQ(log.lines.back(), "Making Receipt for amy@x.org");
    EXPECT_FALSE(d.exists("reguser.dat"));
    EXPECT_EQ(d.read("auctions.dat"), before);
    EXPECT_TRUE(d.exists("1.msg"));
    EXPECT_FALSE(d.exists("gavlin.journal"));
    EXPECT_FALSE(d.exists("pass.2"));
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".out").empty());
    EXPECT_FALSE(d.exists("gavlin.run"));
}
