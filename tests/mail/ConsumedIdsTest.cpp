#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "mail/ConsumedIds.h"
#include "mail/ExamineIncomingMessages.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;
using Ids = std::vector<std::string>;

namespace {

// Adds a message file after a given log line, as the retrieval of another
// program would while the batch runs.
struct ArrivingLog : LinesLog {
    const TempDir& d;
    explicit ArrivingLog(const TempDir& dir) : d(dir) {}
    void addLine(const std::string& line) override {
        LinesLog::addLine(line);
        if (line == "Examining Message : 1.msg") d.write("9.msg", "GAVLIN=REGISTER&ALIAS=late\n");
    }
};

}  // namespace

// The ids of the messages that held a form of the site are what the batch
// consumed; other mail is deleted locally but its id is not recorded, so it
// stays in the mailbox. The .uid files go with their messages.
TEST(ConsumedIds, ExamineRecordsTheIdsOfTheFormsItCarriedOut) {
    TempDir d;
    SetAutoValidate(d.path(), "Y");
    d.write("consumed.ids", "older\n");
    d.write("1.msg", "GAVLIN=REGISTER&ALIAS=amy&EMAIL=amy%40example.com\n");
    d.write("1.uid", "AAA-1");
    d.write("2.msg", "Subject: hello\n\nno form here\n");
    d.write("2.uid", "BBB-2");
    d.write("3.msg", "GAVLIN=NEWBID&IDENTIFICATION=nothere.htm&ITEMBID=3\n");
    d.write("3.uid", "CCC-3\r\n");
    d.write("4.msg", "GAVLIN=REGISTER&ALIAS=bob\n");  // saved without an id
    ArrivingLog log(d);
    ExamineIncomingMessages(d.path(), log);
    EXPECT_EQ(d.read("consumed.ids"), "older\nAAA-1\nCCC-3\n");
    EXPECT_EQ(ReadConsumedIds(d.path()), (Ids{"older", "AAA-1", "CCC-3"}));
    for (const char* gone : {"1.msg", "1.uid", "2.msg", "2.uid", "3.msg", "3.uid", "4.msg"})
        EXPECT_FALSE(d.exists(gone)) << gone;
    // It arrived after the listing: not examined, so not deleted.
    EXPECT_TRUE(d.exists("9.msg"));
    EXPECT_EQ(RecordCount<UserRecord>(RecordPath<UserRecord>(d.path())), 2);
    EXPECT_FALSE(d.exists("gavlin.journal"));
}

TEST(ConsumedIds, ForgetRemovesTheGivenIdsAndTheFileWithTheLast) {
    TempDir d;
    EXPECT_EQ(ReadConsumedIds(d.path()), Ids{});
    d.write("consumed.ids", "a\nb\r\nc\n\n");
    ForgetConsumedIds(d.path(), {"b", "x"});
    EXPECT_EQ(d.read("consumed.ids"), "a\nc\n");
    ForgetConsumedIds(d.path(), {"a", "c"});
    EXPECT_FALSE(d.exists("consumed.ids"));
    EXPECT_NO_THROW(ForgetConsumedIds(d.path(), {"a"}));
}
