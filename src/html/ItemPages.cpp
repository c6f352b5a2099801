#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "html/ModernPages.h"
#include "html/PageCommon.h"
#include "html/PagePictures.h"
#include "html/PageText.h"
#include "html/PageWriter.h"
#include "html/Theme.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "store/UserIndex.h"

namespace gavlin {

namespace {

struct CategoryTemplates {
    std::string header, footer;
    std::string name;  // trimmed
};

// Only what picks the pages is kept between the two scans of auctions.dat;
// the records themselves are read again one chunk at a time, so a site of
// any size is written in little memory.
struct ItemToWrite {
    std::size_t category;  // the last category record the item matches
    RecordNo record;
    std::string pageName;
};

// One bid box: the bid, its bidder's alias, date and hour. A bidder who is no
// longer a user shows an empty box.
void WriteBidBox(PageBuilder& p, const UserIndex& users, const char* title, const std::string& price,
                 const std::string& bidder, const std::string& date, const std::string& hour, std::string* shownPrice) {
    const UserRecord* user = users.byEmail(bidder);
    std::string alias = user ? Trim(user->Alias) : std::string();
    std::string bid = Trim(price), bidDate = date, bidHour = hour;
    if (alias.empty()) bid.clear(), bidDate.clear(), bidHour.clear();
    if (shownPrice) *shownPrice = bid;
    p.line("<table border=1 width=200>");
    p.line("<TR><TD>");
    p.line(std::string("<center><i><b>") + title + "</b></i></center>");
    p.line("<p>");
    p.line("<font size=-1>High Bid: " + HtmlEscape(bid));
    p.line("<br>");
    p.line("High Bidder: " + HtmlEscape(alias));
    p.line("<br>");
    p.line("High Bid Date: " + HtmlEscape(FormatDate(bidDate, DatePattern::Short)));
    p.line("<br>");
    p.line("High Bid time: " + HtmlEscape(HourText(bidHour)) + "<font size=-1>");
    p.line("</TD></TR></TABLE>");
}

// The item's own picture (modern look only) above its name, in place of the
// picture a URL names.
void WriteAttachedPicture(PageBuilder& p, const std::string& picture, const std::string& name) {
    p.line("<center><p>" + picture + "</p></center>");
    p.line("<center><h1><b>" + name + "</b></h1></center><br>");
}

std::string ItemPage(const ItemToWrite& w, const AuctionRecord& a, const PageTemplate& header,
                     const PageTemplate& footer, const UserIndex& users, const std::string& siteAddress,
                     const std::string& attachedPicture) {
    PageBuilder p;
    TemplateOr(p, header, {"<HTML><BODY>"});

    std::string name = HtmlEscape(Trim(a.ItemName));
    std::string picture = Trim(a.ImageURL);
    std::string description = HtmlEscape(Trim(a.Description));
    if (!attachedPicture.empty()) {
        WriteAttachedPicture(p, attachedPicture, name);
    } else if (picture.size() > 4) {
        p.line("<CENTER><TABLE border=0><TR><TD>");
        p.line("<img src =\"" + HtmlEscape(picture) + "\"></a>");
        p.line("</TD><TD>");
        p.line("<center><h1><b>" + name + "</b></h1></center><br>");
        p.line("</TR></TD></TABLE></CENTER>");
    } else {
        p.line("<center><h1><b>" + name + "</b></h1></center><br>");
    }
    p.line("<center>" + description + "</center><p>");

    p.line("<table border=0 width=600>");
    p.line("<TR><TD valign=top>");
    std::string topBid;
    WriteBidBox(p, users, "Current High Bid Information", a.HighPrice, a.HighBidder, a.HighDate, a.HighTime, &topBid);
    p.line("<br>");
    WriteBidBox(p, users, "Previous High Bid Information", a.LastPrice, a.LastBidder, a.LastDate, a.LastTime, nullptr);
    p.line("<br>");
    p.line("<table border=0 width=200>");
    p.line("<TR><TD><center>");
    p.line("<FORM>");
    p.line("<INPUT TYPE=\"button\" Value = \" Previous \" onClick = \" history.go(-1) \">");
    p.line("</FORM>");
    p.line("</CENTER></TD></TR></TABLE>");
    p.line("</TD><TD valign=top>");
    p.line("<table border=0 width=399><TR><TD>");
    p.line("<center><H3>MAKE A BID ON THIS ITEM</H3></center>");
    std::string ends = a.EndMonth + "/" + a.EndDay + "/" + a.EndYear;
    p.line("<center>This Auction Ends " + HtmlEscape(FormatDate(ends, DatePattern::Long)) + " at " +
           HtmlEscape(HourText(a.EndHour)) + "</center>");
    p.line("<br>");
    p.line("<center>The Minimum Bid for this Item is : " + HtmlEscape(Trim(a.MinBid)) + "</center>");
    p.line("<br>");
    p.line(
        "<font size = -1>You must first be <a href=\"register.htm\">REGISTERED</a> before you can bid on an "
        "item.  If you are");
    p.line(" registered please complete the information below and press the BID button.</font>");
    p.line("</center>");
    p.line("<P>");
    p.line("<FORM name=\"mailto \"method=\"post\" action=\"mailto:" + siteAddress + "\">");
    p.line("<INPUT type=hidden name=\"GAVLIN\"value=\"NEWBID\">");
    p.line("<INPUT type=hidden name=\"IDENTIFICATION\"value=\"" + HtmlEscape(w.pageName) + "\">");
    p.line("<b>Your Email Address:</b> <INPUT type=\"text\" size=25 name=\"EMAIL\">");
    p.line("<br>");
    p.line("<b>Your Password:</b> <INPUT type=\"text\" size=10 name=\"PASSWORD\">");
    p.line("<br>");
    double h = NumericValue(topBid), m = NumericValue(a.MinBid);
    std::string suggested = PlainNumber(h <= m ? m + 1 : h + 1);
    p.line("<b>Your Bid for this Item:</b> <INPUT type=\"text\" size=10 name=\"ITEMBID\"value=\"" + suggested +
           "\"><br><br>");
    p.line("<P>");
    p.line("<center><INPUT type=submit value=\"BID\"></center>");
    p.line("</FORM>");
    p.line("</TD></TR></table>");
    p.line("</TD></TR></TABLE>");

    TemplateOr(p, footer, {"</BODY></HTML>"});
    return p.text();
}

// Which item pages are written, and with which category's templates: only
// validated items of a known category with a plain page name; removed: the
// records a maintenance run about to happen takes out first.
struct ItemSelection {
    std::vector<CategoryTemplates> categories;
    std::vector<ItemToWrite> items;  // in record order
};

// siteLook: whether the site uses the modern look, which decides what blank
// template names stand for (only the pages are asked for when it is false).
ItemSelection SelectItems(const std::filesystem::path& dir, const std::function<bool(RecordNo)>& removed,
                          bool siteLook) {
    ItemSelection s;
    // An item matching several category records ends up with the page its
    // last one writes, so only the last one is kept.
    std::unordered_map<std::string, std::size_t> lastCategory;
    ForEachRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir), [&](RecordNo, const CategoryRecord& c) {
        lastCategory[CategoryKey(c.CatName)] = s.categories.size();
        const CategoryTemplateNames names = CategoryTemplatesOf(c, siteLook);
        s.categories.push_back({names.header, names.footer, Trim(c.CatName)});
        return true;
    });

    // Items sharing a page name: the page keeps what the last writing of it
    // (in category order, then record order) puts there.
    std::unordered_map<std::string, std::size_t> byPageName;
    ForEachRecordRaw(RecordPath<AuctionRecord>(dir), AuctionRecord::Length, [&](RecordNo n, std::string_view bytes) {
        if (removed && removed(n)) return true;
        if (!IsValidated(FieldText<&AuctionRecord::Validated>(bytes))) return true;
        auto cat = lastCategory.find(CategoryKey(std::string(FieldText<&AuctionRecord::Category>(bytes))));
        if (cat == lastCategory.end()) return true;
        std::string pageName = Trim(FieldText<&AuctionRecord::FileName>(bytes));
        if (!IsPlainFileName(pageName)) return true;
        ItemToWrite w{cat->second, n, pageName};
        auto [it, fresh] = byPageName.try_emplace(pageName, s.items.size());
        if (fresh)
            s.items.push_back(std::move(w));
        else if (w.category >= s.items[it->second].category)
            s.items[it->second] = std::move(w);
        return true;
    });
    // Every page is written once, so writing them in file order gives the same
    // pages as the category order would.
    std::sort(s.items.begin(), s.items.end(),
              [](const ItemToWrite& x, const ItemToWrite& y) { return x.record < y.record; });
    return s;
}

PageResult Generate(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    auto categoryFile = RecordPath<CategoryRecord>(dir);
    auto auctionFile = RecordPath<AuctionRecord>(dir);
    if (NearlyEmpty(categoryFile)) {
        messenger.show(kNoCategoriesMessage);
        return PageResult::Message;
    }
    if (NearlyEmpty(auctionFile)) {
        messenger.show(kNoAuctionsMessage);
        return PageResult::Message;
    }
    progress.setStatus("Making HTML for Individual Bid Items");
    progress.setPercent(0);
    ConfigRecord config = ReadConfig(dir);
    std::string siteAddress = Trim(config.EmailAddress);
    const SiteLook look = LoadSiteLook(dir);
    const ItemSelection selection = SelectItems(dir, {}, look.on);
    const PagePictures pictures = PagePictures::Load(dir, look.on);
    const std::vector<CategoryTemplates>& categories = selection.categories;
    const std::vector<ItemToWrite>& items = selection.items;

    auto userFile = RecordPath<UserRecord>(dir);
    if (!items.empty()) TouchFile(userFile);
    UserIndex users = UserIndex::Load(userFile);
    TemplateCache templates(dir);
    auto htmlDir = HtmlDirectory(dir);
    auto next = items.begin();
    ForEachRecordRaw(auctionFile, AuctionRecord::Length, [&](RecordNo n, std::string_view bytes) {
        if (next == items.end()) return false;
        if (next->record != n) return true;
        const ItemToWrite& w = *next++;
        const CategoryTemplates& c = categories[w.category];
        progress.setPercent(20);
        const PageTemplate& header = templates.get(c.header);
        progress.setPercent(50);
        const PageTemplate& footer = templates.get(c.footer);
        const AuctionRecord item = DecodeRecord<AuctionRecord>(bytes);
        const std::string picture = pictures.picture(w.pageName, Trim(item.ItemName));
        // Categories are read in record order, so the index gives the category's page.
        std::string page =
            look.on && IsThemeCategory({c.header, c.footer})
                ? ModernItemPage(look, item, w.pageName, c.name,
                                 CategoryPageName(static_cast<RecordNo>(w.category) + 1), users, siteAddress, picture)
                : ItemPage(w, item, header, footer, users, siteAddress, picture);
        progress.setPercent(75);
        WritePage(htmlDir / w.pageName, page);
        return true;
    });
    progress.setPercent(100);
    progress.setStatus("Finished");
    return PageResult::Finished;
}

}  // namespace

PageResult MakeItemPages(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    return ReportFailures(messenger, [&] { return Generate(dir, progress, messenger); });
}

std::vector<std::string> ItemPagesToWrite(const std::filesystem::path& dir,
                                          const std::function<bool(RecordNo)>& removed) {
    std::vector<std::string> names;
    if (NearlyEmpty(RecordPath<CategoryRecord>(dir)) || NearlyEmpty(RecordPath<AuctionRecord>(dir))) return names;
    for (const ItemToWrite& w : SelectItems(dir, removed, false).items) names.push_back(w.pageName);
    return names;
}

}  // namespace gavlin
