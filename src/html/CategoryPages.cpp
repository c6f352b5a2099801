/*
 * Writes one HTML page per category record, listing that category's validated auctions. Generate
 * reads auctions.dat once and groups validated items, in record order, under the CategoryKey of
 * their Category field. It then walks categories.dat and looks up each category's items by the
 * CategoryKey of its CatName. Each page is either the modern themed page, when the site look is on
 * and the category's templates are theme ones, or the classic table set between header and footer
 * templates from one TemplateCache. MakeCategoryPages runs all of this under ReportFailures with
 * the messenger.
 */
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

namespace gavlin {

namespace {

using ListedItem = CategoryRow;

ListedItem Listed(const AuctionRecord& a) {
    ListedItem l;
    l.pageName = Trim(a.FileName);
    l.itemName = Trim(a.ItemName);
    // A HighPrice whose numeric value is zero or less, such as "0" before any bid, shows the
    // MinBid instead.
    l.currentBid = NumericValue(a.HighPrice) <= 0 ? Trim(a.MinBid) : Trim(a.HighPrice);
    l.endMonth = a.EndMonth;
    l.endDay = a.EndDay;
    l.endYear = a.EndYear;
    l.endHour = a.EndHour;
    return l;
}

// items is null when no validated auction named this category. When auctions.dat did not exist
// (haveAuctions false), only the header row of the table is written, followed by the no-auctions
// line.
std::string CategoryPage(const CategoryRecord& c, const std::vector<ListedItem>* items, bool haveAuctions,
                         const PageTemplate& header, const PageTemplate& footer) {
    PageBuilder p;
    TemplateOr(p, header, {"<HTML><BODY>", "<center><h2><b>" + Trim(c.CatName) + "</b></h2></center><br>"});
    p.line("<center><h3><b>ONGOING AUCTIONS</b></h3></center><P>");
    p.line(
        "<center><table border=3><TR><TD><center><b>ITEM NAME</b></center></TD><TD><center><b>CURRENT "
        "BID</b></center></TD><TD><center><b>AUCTION ENDS</b></center></TD></TR>");
    bool listed = false;
    if (haveAuctions) {
        if (items) {
            for (const ListedItem& l : *items) {
                listed = true;
                p.piece("<TR><TD><a href=\"" + HtmlEscape(l.pageName) + "\">" + l.thumbnail);
                p.line(HtmlEscape(l.itemName) + "</a></TD>");
                p.line("<TD>" + HtmlEscape(l.currentBid) + "</TD>");
                p.line("<TD>" +
                       HtmlEscape(FormatDate(l.endMonth + "/" + l.endDay + "/" + l.endYear, DatePattern::Long)) +
                       " at " + HtmlEscape(HourText(l.endHour)) + "</TD></TR>");
            }
        }
        p.line("</table></center>");
        p.line("<br>");
        p.line("<center><a href=\"gavlin.htm\">Return to Main Menu</a></center>");
    }
    // listed stays false both with no auctions file and with no items, so both cases print this
    // line.
    if (!listed) p.line("<center><b>NO AUCTIONS CURRENTLY ONGOING IN THIS CATEGORY</b></center>");
    std::string sponsor = Trim(c.CatURL);
    // The sponsor text is written only when its trimmed length is over 2: "ab" is left out, "abc"
    // is written.
    if (sponsor.size() > 2) {
        p.line("<BR>");
        p.line(sponsor);
        p.line("<BR>");
    }
    TemplateOr(p, footer, {"</BODY></HTML>"});
    return p.text();
}

PageResult Generate(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    auto categoryFile = RecordPath<CategoryRecord>(dir);
    auto auctionFile = RecordPath<AuctionRecord>(dir);
    // With a categories file that NearlyEmpty accepts, a message is shown and no page is written.
    if (NearlyEmpty(categoryFile)) {
        messenger.show(kNoCategoriesMessage);
        return PageResult::Message;
    }
    progress.setStatus("Making HTML for Individual Categories");
    progress.setPercent(0);

    // Validated items by category, in record order: one read of auctions.dat
    // serves every page.
    bool haveAuctions = FileExists(auctionFile);
    const SiteLook look = LoadSiteLook(dir);
    const bool siteLook = look.on;
    const PagePictures pictures = PagePictures::Load(dir, siteLook);
    std::unordered_map<std::string, std::vector<ListedItem>> itemsByCategory;
    // Records that are not validated are skipped. The thumbnail is looked up once per item, before
    // grouping.
    ForEachRecordRaw(auctionFile, AuctionRecord::Length, [&](RecordNo, std::string_view bytes) {
        AuctionRecord a = DecodeRecord<AuctionRecord>(bytes);
        if (!IsValidated(a.Validated)) return true;
        ListedItem l = Listed(a);
        l.thumbnail = pictures.thumbnail(l.pageName, l.itemName);
        itemsByCategory[CategoryKey(a.Category)].push_back(std::move(l));
        return true;
    });

    TemplateCache templates(dir);
    auto htmlDir = HtmlDirectory(dir);
    ForEachRecord<CategoryRecord>(categoryFile, [&](RecordNo k, const CategoryRecord& c) {
        // These percentages are fixed steps repeated for every category, so the bar climbs from 10
        // to 75 once per page. It reaches 100 only after the last one.
        progress.setPercent(10);
        auto path = htmlDir / CategoryPageName(k);
        const CategoryTemplateNames names = CategoryTemplatesOf(c, siteLook);
        const PageTemplate& header = templates.get(names.header);
        progress.setPercent(25);
        progress.setPercent(50);
        // Both sides go through CategoryKey, so an item is found whenever the keys of its Category
        // and the CatName agree.
        auto found = itemsByCategory.find(CategoryKey(c.CatName));
        const std::vector<ListedItem>* items = found == itemsByCategory.end() ? nullptr : &found->second;
        progress.setPercent(60);
        // Both templates are loaded even when the modern page is chosen and they go unused.
        const PageTemplate& footer = templates.get(names.footer);
        progress.setPercent(75);
        WritePage(path, siteLook && IsThemeCategory(names) ? ModernCategoryPage(look, c, items)
                                                           : CategoryPage(c, items, haveAuctions, header, footer));
        return true;
    });
    progress.setPercent(100);
    progress.setStatus("Finished");
    return PageResult::Finished;
}

}  // namespace

// Errors thrown while generating are handled by ReportFailures with the messenger.
PageResult MakeCategoryPages(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    return ReportFailures(messenger, [&] { return Generate(dir, progress, messenger); });
}

}  // namespace gavlin
