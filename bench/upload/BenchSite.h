/*
 * Builds a made-up auction site for the upload benchmarks. BuildSite writes the category, user and
 * auction record files in one go, with one user per item, and names each item's page with
 * PageName. Day gives a fixed clock time that a benchmark can install, so that pages and closing
 * dates come out the same on every run.
 */
#pragma once
// The site the upload benchmarks send: c categories and n items, made by make-all.
#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"

namespace gavlin::bench {

// The index is written in base 26 with letters, right-aligned in eight places and padded with 'a'.
// For example 27 puts 'b' (27 % 26 = 1) at place 7, then 27 / 26 = 1 puts 'b' at place 6, giving
// "aaaaaabb.htm". Zero gives "aaaaaaaa.htm".
inline std::string PageName(int i) {
    std::string name = "aaaaaaaa.htm";
    for (int k = 7; k >= 0 && i > 0; --k, i /= 26) name[static_cast<std::size_t>(k)] = static_cast<char>('a' + i % 26);
    return name;
}

// Noon on the given day of June 2030; the fields not set keep their defaults.
inline LocalTime Day(int day) {
    LocalTime t;
    t.year = 2030;
    t.month = 6;
    t.day = day;
    t.hour = 12;
    return t;
}

// c categories and n validated items; one item in a hundred ends on 2 June.
inline void BuildSite(const std::filesystem::path& dir, int categories, int items) {
    PrepareApplicationDirectory(dir);
    std::string cats, users, auctions;
    // Item i goes to category i % categories, so categories must be at least 1.
    for (int c = 0; c < categories; ++c)
        cats += EncodeRecord(CategoryRecord{"Category " + std::to_string(c), "", "", ""});
    for (int i = 0; i < items; ++i) {
        std::string email = "user" + std::to_string(i) + "@example.com";
        UserRecord u;
        u.Alias = "user" + std::to_string(i);
        u.Email = email;
        users += EncodeRecord(u);
        AuctionRecord a;
        a.FileName = PageName(i);
        a.Validated = "Y";
        a.Category = "Category " + std::to_string(i % categories);
        a.ItemName = "item " + std::to_string(i);
        a.EndMonth = "6";
        // Items 0, 100, 200 and so on end on 2 June and the rest on 30 June, so a clock set to 3
        // June finds one item in a hundred over.
        a.EndDay = i % 100 == 0 ? "2" : "30";
        a.EndYear = "2030";
        a.EndHour = "10";
        a.Description = "A description of item " + std::to_string(i);
        a.MinBid = "10";
        a.HighPrice = "20";
        a.HighBidder = email;
        a.HighDate = "5-30-2030";
        a.HighTime = "14";
        auctions += EncodeRecord(a);
    }
    WriteWholeFile(RecordPath<CategoryRecord>(dir), cats);
    WriteWholeFile(RecordPath<UserRecord>(dir), users);
    WriteWholeFile(RecordPath<AuctionRecord>(dir), auctions);
}

}  // namespace gavlin::bench
