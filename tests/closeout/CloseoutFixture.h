/*
 * Builders that the maintenance tests use to lay out an auction site in a temporary folder and to
 * watch a run. At and FixedClock pin the time the code under test reads through SetClockForTests,
 * and the guard clears that override when its scope ends. Auction fills an unbid, validated record
 * for seller "seller" in Toys; EndedAuction and OpenAuction put the end in 1999 or 2099, so under
 * any clock the tests fix in between, one counts as ended and the other as open. The write helpers
 * store records at the path RecordPath gives for each record type. Recorder keeps every log line
 * and percent for later checks.
 */
#pragma once
// Small builders for the maintenance tests: auctions, users, a fixed clock and
// a recorder of the log lines and progress steps.
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Reporting.h"
#include "store/RecordFile.h"
#include "support/RecordFiles.h"
#include "support/TempDir.h"

namespace gavlin::test {

// Fields not set here keep their default-constructed values; minute defaults to 0, so At(2000, 6,
// 1, 12) is exactly noon.
inline LocalTime At(int year, int month, int day, int hour, int minute = 0) {
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    return t;
}

// Fixes the clock for the lifetime of the guard.
class FixedClock {
public:
    explicit FixedClock(LocalTime t) {
        SetClockForTests([t] { return t; });
    }
    // Passing an empty function drops the override, so a fixed time never outlives the guard.
    ~FixedClock() { SetClockForTests({}); }
};

// An auction ending on month/day/year at hour, with no bids.
inline AuctionRecord Auction(const std::string& description, const std::string& month, const std::string& day,
                             const std::string& year, const std::string& hour) {
    AuctionRecord a;
    // Left empty here; callers that need a page name set FileName themselves.
    a.FileName = "";
    a.Validated = "Y";
    a.SellerAlias = "seller";
    a.Category = "Toys";
    a.ItemName = "Item " + description;
    a.EndMonth = month;
    a.EndDay = day;
    a.EndYear = year;
    a.EndHour = hour;
    a.Description = description;
    a.SellerEmail = "seller@example.com";
    a.MinBid = "5";
    return a;
}

// Midnight on 1 January 1999 comes before the 2000 and 2026 clocks these tests fix.
inline AuctionRecord EndedAuction(const std::string& description) {
    return Auction(description, "01", "01", "1999", "00");
}
inline AuctionRecord OpenAuction(const std::string& description) {
    return Auction(description, "12", "31", "2099", "23");
}

inline UserRecord User(const std::string& realName, const std::string& email) {
    UserRecord u;
    u.Alias = realName;
    u.RealName = realName;
    u.Email = email;
    u.Validated = "Y";
    return u;
}

inline void WriteAuctions(const TempDir& d, const std::vector<AuctionRecord>& auctions) {
    WriteRecords(RecordPath<AuctionRecord>(d.path()), auctions);
}

inline void WriteUsers(const TempDir& d, const std::vector<UserRecord>& users) {
    WriteRecords(RecordPath<UserRecord>(d.path()), users);
}

// One object serves as both the StatusLog and the ProgressSink, as in MaintenanceRun(d.path(), r,
// r). setStatus text goes into the same lines vector as addLine, so checks see a single combined
// order.
struct Recorder : StatusLog, ProgressSink {
    std::vector<std::string> lines;
    std::vector<int> percents;
    void addLine(const std::string& line) override { lines.push_back(line); }
    void setStatus(const std::string& text) override { lines.push_back(text); }
    void setPercent(int percent) override { percents.push_back(percent); }
};

}  // namespace gavlin::test
