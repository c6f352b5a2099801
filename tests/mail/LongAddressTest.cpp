// Visitors' addresses longer than the 25 characters the user and item records
// keep: kept whole in addresses.txt, and a registration that the records could
// not tell from another person's is refused.
#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "mail/ExamineIncomingMessages.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// 35 characters, longer than the 25 the records keep.
const std::string kMargaret = "margaret.thompson-smith@outlook.com";

// Uses the alias as the real name as well and percent-encodes only "@". Any other character that
// form encoding would change goes through as it is.
std::string Register(const std::string& alias, const std::string& email) {
    std::string encoded;
    for (char c : email) encoded += c == '@' ? std::string("%40") : std::string(1, c);
    return "Subject: form\r\n\r\nGAVLIN=REGISTER&ALIAS=" + alias + "&REALNAME=" + alias + "&EMAIL=" + encoded +
           "&PASSWORD=pw\r\n";
}

std::vector<std::string> Aliases(const TempDir& d) {
    std::vector<std::string> out;
    for (const UserRecord& u : ReadAllRecords<UserRecord>(RecordPath<UserRecord>(d.path())))
        out.push_back(Trim(u.Alias));
    return out;
}

// Keeps only the log lines that record a refusal.
std::vector<std::string> Refusals(const LinesLog& log) {
    std::vector<std::string> out;
    for (const std::string& l : log.lines)
        if (l.find(" refused: ") != std::string::npos) out.push_back(l);
    return out;
}

}  // namespace

TEST(LongAddresses, RegistrationsTheRecordsWouldStoreAlikeAreRefused) {
    // Cases three and four turn on the 25-character cut "margaret.thompson-smith@o". Once the
    // whole address is in addresses.txt, the cut form is refused as someone else's. A user
    // registered before the batch with only the cut form blocks the long address, and nothing is
    // added to addresses.txt. Short addresses are never written there.
    const std::string refusal = " refused: the user file keeps only the first 25 characters, and they are those of ";
    const struct {
        const char* name;
        const char* registeredBefore;  // in reguser.dat before the batch (no addresses.txt)
        std::vector<std::string> batch;
        std::vector<std::string> aliases;
        std::vector<std::string> refused;
        const char* kept;  // addresses.txt afterwards
    } cases[] = {
        {"the same long address twice: it registers once",
         "",
         {kMargaret, kMargaret},
         {"a1"},
         {"Registration for " + kMargaret + " refused: the address is registered already"},
         "margaret.thompson-smith@outlook.com\n"},
        {"another long address with the same start",
         "",
         {kMargaret, "margaret.thompson-smith@other.example"},
         {"a1"},
         {"Registration for margaret.thompson-smith@other.example" + refusal + kMargaret +
          ", who is registered already"},
         "margaret.thompson-smith@outlook.com\n"},
        {"the cut address itself, once the long one is known",
         "",
         {kMargaret, "margaret.thompson-smith@o"},
         {"a1"},
         {"Registration for margaret.thompson-smith@o" + refusal + kMargaret + ", who is registered already"},
         "margaret.thompson-smith@outlook.com\n"},
        {"a user registered before with an address the records cut, whole address unknown",
         "margaret.thompson-smith@o",
         {kMargaret},
         {"old"},
         {"Registration for " + kMargaret + refusal + "margaret.thompson-smith@o, who is registered already"},
         ""},
        {"short addresses: a registered one once",
         "ann@example.com",
         {"ann@example.com", "bob@example.com"},
         {"old", "a2"},
         {"Registration for ann@example.com refused: the address is registered already"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        SetAutoValidate(d.path(), "Y");
        // An empty registeredBefore adds no user beforehand.
        if (*c.registeredBefore) AddUser(d.path(), c.registeredBefore, "pw", "old");
        for (std::size_t i = 0; i < c.batch.size(); ++i)
            d.write(std::to_string(i + 1) + ".msg", Register("a" + std::to_string(i + 1), c.batch[i]));
        LinesLog log;
        ExamineIncomingMessages(d.path(), log);
        EXPECT_EQ(Aliases(d), c.aliases);
        EXPECT_EQ(Refusals(log), c.refused);
        // A missing addresses.txt counts as empty.
        EXPECT_EQ(d.exists("addresses.txt") ? d.read("addresses.txt") : "", c.kept);
    }
}

TEST(LongAddresses, AnUnregisteredSellersLongAddressIsKeptToo) {
    TempDir d;
    SetAutoValidate(d.path(), "Y");
    d.write("1.msg",
            "Subject: item\r\n\r\nGAVLIN=NEWAUCTION&ITEMNAME=Atlas&EMAIL=seller.with.a.long.address%40example.org"
            "&PASSWORD=pw&MINBID=5\r\n");
    LinesLog log;
    ExamineIncomingMessages(d.path(), log);
    const auto items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(d.path()));
    ASSERT_EQ(items.size(), 1u);
    // The record keeps the first 25 characters, while addresses.txt gets the whole 38-character
    // address, even though this seller is not a member.
    EXPECT_EQ(items[0].SellerEmail, "seller.with.a.long.addres");
    EXPECT_EQ(Trim(items[0].SellerAlias), "Not Registered as User");
    EXPECT_EQ(d.read("addresses.txt"), "seller.with.a.long.address@example.org\n");
}
