// Receipts and outbid notices written by the examination of a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "mail/ExamineIncomingMessages.h"
#include "mail/MailExchange.h"
#include "mail/Receipts.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/Directory.h"
#include "store/HeldRegistrations.h"
#include "store/NoticeSettings.h"
#include "store/Text.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace {

const char* const kReceiptsOn =
    "[notices]\nreceipts = on\noutbid = on\n[site]\npublic-address = https://club.example.org/auction\n";

void FixClock() {
    SetClockForTests([] {
        LocalTime t;
        t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 1;
        return t;
    });
}

void AddBidItem(const std::filesystem::path& dir, const std::string& fileName, const std::string& name,
                const std::string& minBid, const std::string& highPrice, const std::string& highBidder) {
    AuctionRecord a;
    a.FileName = fileName;
    a.ItemName = name;
    a.MinBid = minBid;
    a.HighPrice = highPrice;
    a.HighBidder = highBidder;
    a.EndMonth = "04", a.EndDay = "02", a.EndYear = "2026", a.EndHour = "18";
    a.Validated = "Y";
    AppendRecord(RecordPath<AuctionRecord>(dir), a);
}

// A site with members Amy and Bob, a lamp on which Amy holds the top bid of
// 15 and a vase without bids; one message file for each thing a visitor can
// send, good and bad.
void WriteSiteAndBatch(const TempDir& d) {
    SetAutoValidate(d.path(), "N");
    AddUser(d.path(), "amy@x.org", "pw", "Amy");
    AddUser(d.path(), "bob@x.org", "pw", "Bob");
    AddUser(d.path(), "a.very.long.address.indee", "pw", "Longo");  // a long address, cut to 25
    AddBidItem(d.path(), "lampxxxx.htm", "Lamp", "10", "15", "amy@x.org");
    AddBidItem(d.path(), "vasexxxx.htm", "Vase", "50", "", "");
    auto bid = [](const std::string& item, const std::string& who, const std::string& pw, const std::string& amount) {
        return "GAVLIN=NEWBID&IDENTIFICATION=" + item + "&EMAIL=" + who + "&PASSWORD=" + pw + "&ITEMBID=" + amount +
               "\n";
    };
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=Cid&REALNAME=Cid+Cole&EMAIL=cid%40x.org&PASSWORD=pw\n");
    d.write("2.msg", "GAVLIN=REGISTER&ALIAS=Other&EMAIL=a.very.long.address.indeed%40other.org&PASSWORD=pw\n");
    d.write("3.msg",
            "GAVLIN=NEWAUCTION&ITEMNAME=Kite&EMAIL=amy%40x.org&PASSWORD=PW&MINBID=5&ENDMONTH=05&ENDDAY=01"
            "&ENDYEAR=2026&ENDTIME=14\n");
    d.write("4.msg", "GAVLIN=NEWAUCTION&ITEMNAME=Fake&EMAIL=amy%40x.org&PASSWORD=guess&MINBID=1\n");
    d.write("5.msg", bid("lampxxxx.htm", "bob%40x.org", "pw", "20"));
    d.write("6.msg", bid("lampxxxx.htm", "bob%40x.org", "wrong", "90"));
    d.write("7.msg", bid("vasexxxx.htm", "cid%40x.org", "pw", "40"));
    d.write("8.msg", bid("lampxxxx.htm", "amy%40x.org", "pw", "18"));
    d.write("9.msg", bid("gonexxxx.htm", "amy%40x.org", "pw", "18"));
    d.write("10.msg", bid("vasexxxx.htm", "amy%40x.org", "pw", "%2460"));
    d.write("11.msg", "Subject: hello\r\n\r\nJust saying hello.\r\n");
    d.write("12.msg", "GAVLIN=REGISTER&ALIAS=Self&EMAIL=AUCTIONS%40example.com&PASSWORD=pw\n");
    d.write("13.msg", "GAVLIN=REGISTER&ALIAS=Bad&EMAIL=no+address+here&PASSWORD=pw\n");
    d.write("14.msg", "GAVLIN=REGISTER&GAVLIN=NEWAUCTION&ALIAS=Dee&EMAIL=dee%40x.org&PASSWORD=pw&ITEMNAME=Drum\n");
    d.write("15.msg", bid("vasexxxx.htm", "bob%40x.org", "pw", "40"));
    d.write("16.msg", "GAVLIN=REGISTER&ALIAS=Bobby&EMAIL=BOB%40x.org+&PASSWORD=mine\n");
    d.write("17.msg", "GAVLIN=NEWAUCTION&ITEMNAME=Harp&EMAIL=amy%40x.org&PASSWORD=pw&MINBID=30+EUR\n");
}

Lines Examine(const TempDir& d) {
    LinesLog log;
    ExamineIncomingMessages(d.path(), log);
    return log.lines;
}

// Every file of the site, by name, with its bytes.
std::map<std::string, std::string> Tree(const TempDir& d) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.path()))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), d.path()).string()] =
                d.read(std::filesystem::relative(e.path(), d.path()).string());
    return files;
}

class Receipts : public testing::Test {
protected:
    void SetUp() override { FixClock(); }
    void TearDown() override { SetClockForTests({}); }
    TempDir d;
};

}  // namespace

// One receipt per form message, with the outcome and its reason in words, and
// one outbid notice; nothing for other mail, the site's own address or a
// text that is no address.
TEST_F(Receipts, EveryFormMessageGetsOneReceiptWithItsOutcome) {
    WriteSiteAndBatch(d);
    d.write("gavlin.ini", kReceiptsOn);
    SeedRandomForTests(3);
    const Lines log = Examine(d);

    struct Want {
        const char* kind;
        const char* to;
        const char* subject;
        std::vector<std::string> body;  // lines the body holds
    };
    // In the order things happened: registrations, then items, then bids,
    // each kind in message order; a bid's outbid notice right after its receipt.
    const std::string lamp = "https://club.example.org/auction/lampxxxx.htm";
    const std::vector<Want> wants = {
        {"receipt",
         "cid@x.org",
         "Your registration has been received, Cid",
         {"Alias: Cid", "registered with. Bids sent before then are not accepted."}},
        {"receipt",
         "a.very.long.address.indeed@other.org",
         "Your registration was not stored",
         {"The site keeps only the first 25 characters of an e-mail address, and"}},
        {"receipt",
         "dee@x.org",
         "Your registration has been received, Dee",
         {"Alias: Dee", "Your item has been stored and waits for the site's operator to check it."}},
        {"receipt",
         "BOB@x.org",
         "Your registration was not stored",
         {"This e-mail address is registered already, and a registration cannot",
          "password, write to the site: auctions@example.com"}},
        {"receipt",
         "amy@x.org",
         "Your item Kite has been received",
         {"Minimum bid: 5", "Auction ends: Friday, May 01, 2026 at 2 PM"}},
        {"receipt",
         "amy@x.org",
         "Your item Fake is listed without your name",
         {"been stored as from a seller who is not registered."}},
        {"receipt",
         "amy@x.org",
         "Your item Harp was not stored",
         {"The amount \"30 EUR\" is not a number: write the amount like 32.50, with"}},
        {"receipt",
         "bob@x.org",
         "Your bid on Lamp is the top bid",
         {"Your bid: 20", "Auction ends: Thursday, April 02, 2026 at 6 PM", "Page: " + lamp}},
        {"outbid", "amy@x.org", "You have been outbid on Lamp", {"New top bid: 20", "Page: " + lamp}},
        {"receipt",
         "bob@x.org",
         "Your bid on Lamp was not accepted",
         {"The e-mail address and password given are not those of a registered"}},
        {"receipt",
         "cid@x.org",
         "Your bid on Vase was not accepted",
         {"Your registration waits for the site's operator to check it. Your bids"}},
        {"receipt",
         "amy@x.org",
         "Your bid on Lamp was not accepted",
         {"Your bid of 18 on Lamp was not accepted.", "A bid must be more than the current top bid, which is 20."}},
        {"receipt",
         "amy@x.org",
         "Your bid on gonexxxx.htm was not accepted",
         {"There is no item with this page on offer: the auction may have ended."}},
        {"receipt",
         "amy@x.org",
         "Your bid on Vase was not accepted",
         {"The amount \"$60\" is not a number: write the amount like 32.50, with"}},
        {"receipt",
         "bob@x.org",
         "Your bid on Vase was not accepted",
         {"A bid must be at least the minimum bid, which is 50."}},
    };
    // Natural order of the names, the order in which send mails them.
    std::vector<std::string> notices = ListFilesEndingWith(d.path(), ".out");
    ASSERT_EQ(notices.size(), wants.size()) << testing::PrintToString(notices);
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const Want& w = wants[i];
        const std::string text = d.read(notices[i]);
        EXPECT_EQ(LetterKind(notices[i]), w.kind) << notices[i];
        EXPECT_EQ(text.rfind(w.to + "\r\n"s + w.subject + "\r\n", 0), 0u) << i << ": " << text;
        for (const std::string& line : w.body) EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line;
        // The name cannot be a result notice's (eight letters and ".out"); it
        // carries the letter's running number.
        EXPECT_EQ(notices[i].rfind("letter-" + std::to_string(i + 1) + "-" + w.kind + "-", 0), 0u) << notices[i];
        EXPECT_TRUE(IsAutoReplyNotice(notices[i])) << notices[i];
    }
    // Nothing else changed for the receipts: the outcome of each form is the
    // same as without them.
    const auto all = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
    EXPECT_EQ(Trim(all[0].HighPrice), "20");
    EXPECT_EQ(Trim(all[0].LastBidder), "amy@x.org");
    EXPECT_EQ(Trim(all[3].SellerAlias), "Not Registered as User");
    for (const char* line :
         {"No receipt for AUCTIONS@example.com: it is the site's own address",
          "No receipt for no address here: not a plausible e-mail address", "Making Outbid Notice for amy@x.org"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_FALSE(d.exists("gavlin.run"));
}

// A site whose settings do not mention receipts produces exactly what it did
// before; turned on, the receipts are the only difference, down to the page
// names drawn for new items.
TEST_F(Receipts, OffTheOutputsAreByteForByteTheSameAndOnTheyOnlyAdd) {
    TempDir plain, unmentioned, on;
    WriteSiteAndBatch(plain);
    WriteSiteAndBatch(unmentioned);
    WriteSiteAndBatch(on);
    unmentioned.write("gavlin.ini", "[site]\npublic-address = https://club.example.org/\n[notices]\n");
    on.write("gavlin.ini", kReceiptsOn);
    SeedRandomForTests(11);
    const Lines plainLog = Examine(plain);
    SeedRandomForTests(11);
    const Lines unmentionedLog = Examine(unmentioned);
    SeedRandomForTests(11);
    const Lines onLog = Examine(on);

    auto plainTree = Tree(plain);
    auto unmentionedTree = Tree(unmentioned);
    unmentionedTree.erase("gavlin.ini");
    EXPECT_EQ(unmentionedTree, plainTree);
    EXPECT_EQ(unmentionedLog, plainLog);

    auto onTree = Tree(on);
    onTree.erase("gavlin.ini");
    std::erase_if(onTree, [](const auto& f) { return IsAutoReplyNotice(f.first); });
    onTree.erase("letters.txt");
    EXPECT_EQ(onTree, plainTree);
    Lines onWithout = onLog;
    std::erase_if(onWithout, [](const std::string& l) { return l.rfind("Making ", 0) == 0 || l.rfind("No ", 0) == 0; });
    EXPECT_EQ(onWithout, plainLog);
}

TEST_F(Receipts, OnlyOutbidNoticesWhenOnlyTheyAreOn) {
    WriteSiteAndBatch(d);
    d.write("gavlin.ini", "[notices]\noutbid = yes\nreceipts = off\n");
    Examine(d);
    const auto notices = ListFilesEndingWith(d.path(), ".out");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(LetterKind(notices[0]), "outbid");
    // Without a public address the mail names the page file.
    EXPECT_NE(d.read(notices[0]).find("\r\nPage: lampxxxx.htm\r\n"), std::string::npos) << d.read(notices[0]);
}

// The operator's copy of a template in the site folder wins over the
// program's; a value never brings in a field of its own.
TEST_F(Receipts, TemplatesComeFromTheSiteFolderElseTheProgram) {
    SetAutoValidate(d.path(), "Y");
    d.write("gavlin.ini", kReceiptsOn);
    std::filesystem::create_directory(d / "receipts");
    d.write("receipts/registered.txt", "Bienvenue {alias}\nAlias : {alias} {unknown} {reason}\n\n\n");
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=%7Breason%7D+%7Bemail%7D&EMAIL=cid%40x.org&PASSWORD=pw\n");
    Examine(d);
    const auto notices = ListFilesEndingWith(d.path(), ".out");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(d.read(notices[0]),
              "cid@x.org\r\nBienvenue {reason} {email}\r\nAlias : {reason} {email} {unknown} {reason}\r\n");

    EXPECT_EQ(FillTemplate("{a}{b}{{a}}{", {{"a", "{b}"}, {"b", "2"}}), "{b}2{{b}}{");

    // Without the operator's copy: the one beside the program, else the built-in text.
    TempDir program;
    ReceiptTemplates builtIn(d.path() / "nowhere", program.path());
    for (const std::string& name : ReceiptTemplateNames())
        EXPECT_EQ(builtIn.text(name), std::string(*BuiltInReceiptTemplate(name))) << name;
    std::filesystem::create_directory(program / "receipts");
    program.write("receipts/outbid.txt", "shipped\n");
    ReceiptTemplates shipped(d.path() / "nowhere", program.path());
    EXPECT_EQ(shipped.text("outbid"), "shipped\n");
    EXPECT_EQ(shipped.text("bid-refused"), std::string(*BuiltInReceiptTemplate("bid-refused")));
}

// A receipt that an autoresponder quotes back to the site's mailbox is no
// form, whatever the visitor put into the values it repeats.
TEST_F(Receipts, AReceiptQuotedBackIsNoForm) {
    SetAutoValidate(d.path(), "N");
    d.write("gavlin.ini", kReceiptsOn);
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=GAVLIN%3D3DNEWBID+GAVLIN%3DNEWBID&EMAIL=eve%40x.org&PASSWORD=pw\n");
    Examine(d);
    const auto notices = ListFilesEndingWith(d.path(), ".out");
    ASSERT_EQ(notices.size(), 1u);
    const std::string receipt = d.read(notices[0]);
    EXPECT_EQ(receipt.find("GAVLIN="), std::string::npos) << receipt;
    EXPECT_NE(receipt.find("Your registration has been received, GAVLIN =3DNEWBID GAVLIN =NEWBID\r\n"),
              std::string::npos);
    std::filesystem::remove(d / notices[0]);
    d.write("2.msg", "Subject: Re: Welcome\r\n\r\n> " + receipt);
    const Lines log = Examine(d);
    EXPECT_EQ(log.back(), "Examining Message : 2.msg");
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".out").empty());
}

TEST(ReceiptAddresses, OnlyPlausibleAddressesGetMail) {
    for (const char* good : {"amy@x.org", "a.b+c@mail.example.co.uk", " bob@x.org "})
        EXPECT_TRUE(IsPlausibleAddress(good)) << good;
    for (const char* bad :
         {"", "amy", "amy@", "@x.org", "amy@x", "a@b@x.org", "amy@x..org", "amy@.org", "amy@x.org.", "a my@x.org",
          "amy@x.org\r\nBcc: z@x.org", "<amy@x.org>", "amy,bob@x.org", ".amy@x.org", "amy.@x.org", "am\xe9@x.org"})
        EXPECT_FALSE(IsPlausibleAddress(bad)) << bad;
}

// The send step marks receipts and outbid notices as automatic replies; a
// result notice is composed as before.
TEST(ReceiptMail, AutoSubmittedOnlyOnReceiptsAndOutbidNotices) {
    const std::string notice = "amy@x.org\r\nSubject\r\nBody\r\n";
    for (const char* name : {"receipt-abcdefgh.out", "OUTBID-abcdefgh.OUT", "letter-12-receipt-abcdefgh.out",
                             "Letter-3-outbid-abcdefgh.out"}) {
        const std::string data = ComposeNotice(notice, "Desk", "auctions@example.com", name).data;
        EXPECT_NE(data.find("\r\nAuto-Submitted: auto-replied\r\n"), std::string::npos) << name;
        EXPECT_LT(data.find("Auto-Submitted"), data.find("\r\n\r\n"));
    }
    for (const char* name : {"abcdefgh.out", "letter-x-receipt-abcdefgh.out", "letter-receipt-abcdefgh.out"})
        EXPECT_EQ(ComposeNotice(notice, "Desk", "auctions@example.com", name).data.find("Auto-Submitted"),
                  std::string::npos)
            << name;
}

// A new site answers its visitors; one whose settings say otherwise keeps them.
TEST(ReceiptSettings, NewSiteDefaultsKeepWhatTheSettingsSay) {
    TempDir fresh, chosen;
    EXPECT_FALSE(NoticeSettings::Load(fresh.path()).receipts);
    EXPECT_EQ(WriteNoticeDefaultsForNewSite(fresh.path()), std::nullopt);
    const NoticeSettings n = NoticeSettings::Load(fresh.path());
    EXPECT_TRUE(n.receipts && n.outbid && n.confirmAddress);
    chosen.write("gavlin.ini", "[notices]\nreceipts = off\n");
    WriteNoticeDefaultsForNewSite(chosen.path());
    EXPECT_FALSE(NoticeSettings::Load(chosen.path()).receipts);
    EXPECT_TRUE(NoticeSettings::Load(chosen.path()).outbid);
}

// The records keep 25 or 30 characters of an address; the outbid notice goes
// to the whole address kept beside them.
TEST_F(Receipts, AnOutbidNoticeGoesToTheWholeLongAddress) {
    const std::string whole = "margaret.thompson-smith@outlook.com";  // 35 characters
    SetAutoValidate(d.path(), "N");
    d.write("gavlin.ini", kReceiptsOn);
    d.write("addresses.txt", whole + "\n");
    AddUser(d.path(), whole.substr(0, 25), "pw", "Maggie");
    AddUser(d.path(), "bob@x.org", "pw", "Bob");
    AddBidItem(d.path(), "lampxxxx.htm", "Lamp", "10", "15", whole.substr(0, 30));
    d.write("1.msg", "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=bob%40x.org&PASSWORD=pw&ITEMBID=20\n");
    Examine(d);
    std::vector<std::string> outbid;
    for (const std::string& name : ListFilesEndingWith(d.path(), ".out"))
        if (LetterKind(name) == "outbid") outbid.push_back(d.read(name));
    ASSERT_EQ(outbid.size(), 1u);
    EXPECT_EQ(outbid[0].rfind(whole + "\r\nYou have been outbid on Lamp\r\n", 0), 0u) << outbid[0];
}

// Forged forms in a stranger's name bring that stranger a few letters a
// day, however they are spread over rounds and however the address is
// spelled; the rest are counted in one status line per mailbox. A day after
// the first letters the mailbox may have more.
TEST_F(Receipts, OneMailboxGetsAtMostItsShareOfLettersInAnyDay) {
    SetAutoValidate(d.path(), "N");
    d.write("gavlin.ini", kReceiptsOn);
    AddBidItem(d.path(), "vasexxxx.htm", "Vase", "50", "", "");
    LocalTime now;
    now.year = 2026, now.month = 3, now.day = 7, now.hour = 9, now.minute = 5, now.second = 1;
    SetClockForTests([&] { return now; });
    const char* const spellings[] = {"victim", "VICTIM", "victim%2B1", "Victim%2Bshop"};
    int next = 1;
    // One batch of forged bids and a registration of Amy's; what it mails, by mailbox.
    auto round = [&](int forms, Lines& log) {
        for (int i = 0; i < forms; ++i, ++next)
            d.write(std::to_string(next) + ".msg",
                    "GAVLIN=NEWBID&IDENTIFICATION=vasexxxx.htm&EMAIL=" + std::string(spellings[next % 4]) +
                        "%40X.org&PASSWORD=x&ITEMBID=60\n");
        const std::string alias = "Amy" + std::to_string(next);
        d.write(std::to_string(next++) + ".msg", "GAVLIN=REGISTER&ALIAS=" + alias + "&EMAIL=amy%40x.org&PASSWORD=pw\n");
        log = Examine(d);
        std::map<std::string, int> to;
        for (const std::string& name : ListFilesEndingWith(d.path(), ".out")) {
            const std::string text = d.read(name);
            ++to[MailboxKey(text.substr(0, text.find("\r\n")))];
            std::filesystem::remove(d / name);
        }
        return to;
    };
    Lines log;
    auto to = round(15, log);
    EXPECT_EQ(to["victim@x.org"], 15);
    EXPECT_EQ(to["amy@x.org"], 1);

    now.hour = 15;
    to = round(10, log);
    EXPECT_EQ(to["victim@x.org"], kLettersPerMailbox - 15);
    EXPECT_EQ(to["amy@x.org"], 1);
    const std::string over =
        "No more letters for victim+1@X.org today: 5 letters not written, it has had 20 in 24 hours";
    EXPECT_EQ(std::count(log.begin(), log.end(), over), 1) << testing::PrintToString(log);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("No ", 0) == 0; }), 1);

    // The next morning the first round's letters are more than 24 hours old;
    // the afternoon's five still count.
    now.day = 8, now.hour = 9, now.minute = 6;
    to = round(kLettersPerMailbox, log);
    EXPECT_EQ(to["victim@x.org"], kLettersPerMailbox - 5);
    EXPECT_FALSE(d.exists("gavlin.run"));
}

// The site's own mailbox never gets a letter, whatever sub-address or letter
// case a form gives it; other mailboxes of its domain do.
TEST_F(Receipts, NoLetterToTheSitesOwnMailboxOrItsSubAddresses) {
    SetAutoValidate(d.path(), "N");
    d.write("gavlin.ini", kReceiptsOn);
    const struct {
        const char* email;
        bool answered;
    } cases[] = {{"auctions%40example.com", false},
                 {"Auctions%2Bx%40EXAMPLE.com", false},
                 {"auctions%2Bgavlin%2Bmore%40example.com", false},
                 {"desk%40example.com", true},
                 {"auctions.desk%40example.com", true}};
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        d.write(std::to_string(n) + ".msg",
                "GAVLIN=REGISTER&ALIAS=U" + std::to_string(n) + "&EMAIL=" + c.email + "&PASSWORD=pw\n");
        const Lines log = Examine(d);
        const auto notices = ListFilesEndingWith(d.path(), ".out");
        EXPECT_EQ(notices.size(), c.answered ? 1u : 0u) << c.email;
        EXPECT_TRUE(c.answered || log.back().find(": it is the site's own address") != std::string::npos) << log.back();
        for (const std::string& name : notices) std::filesystem::remove(d / name);
    }
    // Every registration was stored all the same.
    EXPECT_EQ(ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path())).size(), std::size(cases));
}

// Mail that a machine sent is carried out like any other but never
// answered: neither a receipt for it nor an outbid notice for the bid it
// carried, so two automatic senders cannot answer each other for ever.
TEST_F(Receipts, AutomaticMailIsCarriedOutButNeverAnswered) {
    SetAutoValidate(d.path(), "Y");
    d.write("gavlin.ini", kReceiptsOn);
    AddUser(d.path(), "amy@x.org", "pw", "Amy");
    AddUser(d.path(), "bob@x.org", "pw", "Bob");
    // A mail with an empty return path is a delivery report: passed over
    // altogether, neither carried out nor answered.
    const struct {
        const char* header;  // the message's header part
        bool answered;
        bool carriedOut = true;
    } cases[] = {
        {"Auto-Submitted: auto-replied\r\n", false},
        {"From: bob@x.org\r\nauto-submitted:\r\n  auto-generated (vacation)\r\n", false},
        {"AUTO-SUBMITTED: Auto-Notified; owner-email=x@y.org\r\n", false},
        {"Precedence: bulk\r\n", false},
        {"precedence: JUNK\r\n", false},
        {"Precedence:\r\n\tlist\r\n", false},
        {"List-Id: Club news <news.club.example.org>\r\n", false},
        {"Return-Path: <>\r\n", false, false},
        {"Return-Path: < >\r\nFrom: bob@x.org\r\n", false, false},
        {"Auto-Submitted: no\r\n", true},
        {"Precedence: first-class\r\n", true},
        {"Return-Path: <bob@x.org>\r\n", true},
        {"From: bob@x.org\r\nX-List-Id-Note: no list\r\nSubject: Precedence: bulk\r\n", true},
        // A text in the body is no header field.
        {"From: bob@x.org\r\n\r\nAuto-Submitted: auto-replied\r\n", true},
    };
    int price = 20;
    for (const auto& c : cases) {
        // Amy holds the top bid; Bob's bid in the message outbids her.
        AuctionRecord lamp;
        lamp.FileName = "lamp" + std::to_string(price) + ".htm";
        lamp.ItemName = "Lamp";
        lamp.MinBid = "10";
        lamp.HighPrice = "15";
        lamp.HighBidder = "amy@x.org";
        lamp.Validated = "Y";
        AppendRecord(RecordPath<AuctionRecord>(d.path()), lamp);
        std::string header = c.header;
        if (header.find("\r\n\r\n") == std::string::npos) header += "\r\n";
        d.write("1.msg", header + "GAVLIN=NEWBID&IDENTIFICATION=" + lamp.FileName +
                             "&EMAIL=bob%40x.org&PASSWORD=pw&ITEMBID=" + std::to_string(price) + "\r\n");
        const Lines log = Examine(d);
        const auto notices = ListFilesEndingWith(d.path(), ".out");
        EXPECT_EQ(notices.size(), c.answered ? 2u : 0u) << c.header;
        const auto items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
        if (!c.carriedOut) {
            EXPECT_EQ(Trim(items.back().HighBidder), "amy@x.org") << c.header;
            EXPECT_NE(std::find(log.begin(), log.end(), "Message 1.msg is passed over: it is a delivery report"),
                      log.end())
                << c.header;
            ++price;
            continue;
        }
        EXPECT_EQ(Trim(items.back().HighBidder), "bob@x.org") << c.header;
        EXPECT_EQ(Trim(items.back().HighPrice), std::to_string(price)) << c.header;
        if (!c.answered) {
            for (const char* line : {"No receipt for bob@x.org: the form came in automatic mail",
                                     "No outbid notice for amy@x.org: the bid came in automatic mail"})
                EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << c.header << line;
        }
        for (const std::string& name : notices) std::filesystem::remove(d / name);
        ++price;
    }
}

// Only a reply from the registration's own address, sent by a person, with
// the code of its letter confirms it; under Manual Validation it then waits
// for the operator, marked confirmed. A reply that quotes the letter is no form.
TEST_F(Receipts, OnlyTheOwnersReplyWithTheCodeConfirmsAHeldRegistration) {
    const struct {
        const char* reply;  // header part of the reply; CODE stands for the letter's code
        bool confirms;
    } cases[] = {
        {"From: eve@x.org\r\nSubject: Re: CODE\r\n", false},
        {"From: Maggie <maggie@x.org>\r\nSubject: Re: CONFIRM-AAAAAAAAAA\r\n", false},
        {"From: maggie@x.org\r\nSubject: Re: your letter\r\n", false},
        {"From: maggie@x.org\r\nAuto-Submitted: auto-replied\r\nSubject: Out of office: CODE\r\n", false},
        {"From: \"Maggie T\" <MAGGIE@x.org>\r\nSubject: Re: Please confirm\r\n [CODE]\r\n", true},
    };
    for (const auto& c : cases) {
        TempDir site;
        SetAutoValidate(site.path(), "N");
        site.write("gavlin.ini", "[notices]\nreceipts = off\n[members]\nconfirm-address = on\n");
        site.write("1.msg",
                   "From: eve@x.org\r\n\r\nGAVLIN=REGISTER&ALIAS=Maggie&EMAIL=maggie%40x.org&PASSWORD=evil\r\n");
        site.write("2.msg", "From: amy@x.org\r\n\r\nGAVLIN=REGISTER&ALIAS=Amy&EMAIL=AMY%40x.org&PASSWORD=pw\r\n");
        LinesLog log;
        ExamineIncomingMessages(site.path(), log);
        // The letter to the address the form gives goes even with receipts off; Amy's registration needs none.
        const auto notices = ListFilesEndingWith(site.path(), ".out");
        ASSERT_EQ(notices.size(), 1u);
        const std::string letter = site.read(notices[0]);
        const std::size_t at = letter.find("[CONFIRM-");
        ASSERT_EQ(letter.rfind("maggie@x.org\r\nPlease confirm your registration, Maggie [CONFIRM-", 0), 0u) << letter;
        const std::string code = letter.substr(at + 1, 18);
        EXPECT_EQ(HeldRegistrations::Load(site.path()).state("maggie@x.org"), Confirmation::Held);
        EXPECT_EQ(HeldRegistrations::Load(site.path()).state("amy@x.org"), Confirmation::None);
        std::filesystem::remove(site / notices[0]);

        std::string reply = c.reply;
        if (const std::size_t place = reply.find("CODE"); place != std::string::npos) reply.replace(place, 4, code);
        site.write("3.msg", reply + "\r\n> " + letter);
        ExamineIncomingMessages(site.path(), log);
        EXPECT_EQ(HeldRegistrations::Load(site.path()).state("maggie@x.org"),
                  c.confirms ? Confirmation::Confirmed : Confirmation::Held)
            << c.reply;
        const auto users = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(site.path()));
        ASSERT_EQ(users.size(), 2u);         // the quoted letter added no one
        EXPECT_EQ(users[0].Validated, "N");  // Manual Validation: the operator decides
        EXPECT_TRUE(ListFilesEndingWith(site.path(), ".out").empty());
    }
}

namespace {

// A registration of maggie@x.org sent by eve@x.org, held; returns its code.
std::string HoldMaggie(const TempDir& site) {
    site.write("1.msg", "From: eve@x.org\r\n\r\nGAVLIN=REGISTER&ALIAS=Maggie&EMAIL=maggie%40x.org&PASSWORD=evil\r\n");
    Examine(site);
    for (const std::string& name : ListFilesEndingWith(site.path(), ".out")) {
        const std::string letter = site.read(name);
        std::filesystem::remove(site / name);
        if (const std::size_t at = letter.find("[CONFIRM-"); at != std::string::npos) return letter.substr(at + 1, 18);
    }
    return {};
}

}  // namespace

// A held registration's bids wait for its owner's reply; then, under Manual
// Validation, for the operator, like those of any member not yet validated.
// A second registration of a held address, even from the address itself, is
// refused and holds nothing more: the first stays as it was.
TEST_F(Receipts, HeldRegistrationsRefuseBidsAndSecondRegistrationsForTheRightReason) {
    const struct {
        const char* what;
        const char* validation;
        bool confirmed;      // the owner replied with the code before the form
        const char* form;    // sent from maggie@x.org
        const char* reason;  // a line of the receipt
    } cases[] = {
        {"a bid, held, Auto Validation", "Y", false,
         "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=maggie%40x.org&PASSWORD=evil&ITEMBID=20",
         "The registration waits for confirmation: reply to the letter that was"},
        {"a bid, held, Manual Validation", "N", false,
         "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=maggie%40x.org&PASSWORD=evil&ITEMBID=20",
         "The registration waits for confirmation: reply to the letter that was"},
        {"a bid, confirmed, Manual Validation", "N", true,
         "GAVLIN=NEWBID&IDENTIFICATION=lampxxxx.htm&EMAIL=maggie%40x.org&PASSWORD=evil&ITEMBID=20",
         "Your registration waits for the site's operator to check it. Your bids"},
        {"the address registered again from itself, held", "Y", false,
         "GAVLIN=REGISTER&ALIAS=Real&EMAIL=maggie%40x.org&PASSWORD=mine",
         "This e-mail address is registered already, and a registration cannot"},
        {"the address registered again, confirmed", "N", true,
         "GAVLIN=REGISTER&ALIAS=Real&EMAIL=MAGGIE%40x.org&PASSWORD=mine",
         "This e-mail address is registered already, and a registration cannot"},
    };
    for (const auto& c : cases) {
        TempDir site;
        SetAutoValidate(site.path(), c.validation);
        site.write("gavlin.ini", std::string(kReceiptsOn) + "[members]\nconfirm-address = on\n");
        AddBidItem(site.path(), "lampxxxx.htm", "Lamp", "10", "", "");
        const std::string code = HoldMaggie(site);
        ASSERT_FALSE(code.empty()) << c.what;
        if (c.confirmed) {
            site.write("2.msg", "From: maggie@x.org\r\nSubject: Re: [" + code + "]\r\n\r\nYes.\r\n");
            Examine(site);
            for (const std::string& name : ListFilesEndingWith(site.path(), ".out"))
                std::filesystem::remove(site / name);
        }
        const Confirmation before = HeldRegistrations::Load(site.path()).state("maggie@x.org");
        ASSERT_EQ(before, c.confirmed ? Confirmation::Confirmed : Confirmation::Held) << c.what;

        site.write("3.msg", "From: maggie@x.org\r\n\r\n" + std::string(c.form) + "\r\n");
        Examine(site);
        const auto notices = ListFilesEndingWith(site.path(), ".out");
        ASSERT_EQ(notices.size(), 1u) << c.what;
        const std::string receipt = site.read(notices[0]);
        EXPECT_EQ(receipt.rfind("maggie@x.org\r\n", 0) == 0 || receipt.rfind("MAGGIE@x.org\r\n", 0) == 0, true)
            << receipt;
        EXPECT_NE(receipt.find("\r\n"s + c.reason + "\r\n"), std::string::npos) << c.what << "\n" << receipt;
        // Nothing changed: one record, as first stored, its hold as it was, the lamp without bids.
        const auto users = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(site.path()));
        ASSERT_EQ(users.size(), 1u) << c.what;
        EXPECT_EQ(Trim(users[0].Alias), "Maggie") << c.what;
        EXPECT_EQ(Trim(users[0].Password), "evil") << c.what;
        EXPECT_EQ(HeldRegistrations::Load(site.path()).state("maggie@x.org"), before) << c.what;
        EXPECT_EQ(Trim(ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(site.path()), 1).HighPrice), "") << c.what;
    }
}
