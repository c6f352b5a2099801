/*
 * Writes the site's main menu page: one row per category record, each with its count of validated
 * auctions and its sponsor text. Generate reads the config and the site look, counts validated
 * auctions per category in one pass over auctions.dat, then walks category.dat in record order.
 * With the look off, rows are written straight into the page between the header and footer
 * templates. With it on, rows are gathered as MenuRow values for ModernMainMenu, and the result is
 * written as the main menu and, when allowed, as index.html. MakeMainMenuPage runs this through
 * ReportFailures with the messenger.
 */
#include <unordered_map>
#include <vector>

#include "html/ModernPages.h"
#include "html/PageCommon.h"
#include "html/PageWriter.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// The menu with the look, also as index.html (the name a web server gives a
// folder's address) unless an index.html of the operator's own is there.
void WriteModern(const std::filesystem::path& dir, const std::string& page) {
    const auto htmlDir = HtmlDirectory(dir);
    WritePage(htmlDir / kMainMenuPageName, page);
    const auto index = htmlDir / kIndexPageName;
    // index.html is replaced only when it is absent or WrittenWithLook finds the generator marker
    // in it, so an index the operator wrote without that marker is kept.
    if (!FileExists(index) || WrittenWithLook(index)) WritePage(index, page);
}

PageResult Generate(const std::filesystem::path& dir, ProgressSink& progress) {
    progress.setStatus("Making HTML for Main Menu");
    progress.setPercent(0);
    ConfigRecord config = ReadConfig(dir);
    progress.setPercent(10);
    const SiteLook look = LoadSiteLook(dir);
    TemplateCache templates(dir);
    PageBuilder p;
    if (!look.on) {
        const PageTemplate& header = templates.get(config.MainMenuHeader);
        progress.setPercent(20);
        TemplateOr(p, header, {"<HTML><BODY>", "<center><h2><b>MAIN MENU</b></h2></center><br>"});
        progress.setPercent(30);
        p.line(ModeComment(config));
        p.line(
            "<center><table border=1><TR><TD><center><b>CATEGORY</b></center></TD><TD><center><b>NUMBER OF "
            "AUCTIONS</b></center></TD><TD><center><b>SPONSOR</b></center></TD></TR>");
    } else {
        // The same progress steps as the template path, so the bar moves alike in both looks.
        progress.setPercent(20);
        progress.setPercent(30);
    }

    // Validated items per category, counted in one read of auctions.dat.
    std::unordered_map<std::string, long long> counts;
    // Counts are keyed by the trimmed, upper-cased Category field, while the lookup below uses
    // CategoryKey of the category name, so a count is found only when both give the same string;
    // items whose category matches no record are counted but never shown.
    ForEachRecordRaw(RecordPath<AuctionRecord>(dir), AuctionRecord::Length, [&](RecordNo, std::string_view bytes) {
        if (IsValidated(FieldText<&AuctionRecord::Validated>(bytes)))
            ++counts[UpperAscii(TrimView(FieldText<&AuctionRecord::Category>(bytes)))];
        return true;
    });

    // Opening category.dat for its records leaves an empty one behind.
    auto categoryFile = RecordPath<CategoryRecord>(dir);
    TouchFile(categoryFile);
    std::vector<MenuRow> rows;
    ForEachRecord<CategoryRecord>(categoryFile, [&](RecordNo k, const CategoryRecord& c) {
        auto found = counts.find(CategoryKey(c.CatName));
        long long count = found == counts.end() ? 0 : found->second;
        if (look.on) {
            rows.push_back({k, Trim(c.CatName), Trim(c.CatURL), count});
            progress.setPercent(50);
            return true;
        }
        // Old-look links name the page from the record number directly, e.g. record 3 links to
        // cat3.htm, while the modern path goes through CategoryPageName.
        p.line("<TR><TD><a href=\"cat" + std::to_string(k) + ".htm\">" + Trim(c.CatName) + "</a></TD>");
        p.line("<TD><center>" + std::to_string(count) + "</center></TD>");
        std::string sponsor = Trim(c.CatURL);
        // Sponsor text shorter than three characters leaves the cell empty.
        p.line(sponsor.size() >= 3 ? "<TD>" + sponsor + "</TD>" : std::string("<TD></TD>"));
        progress.setPercent(50);
        return true;
    });
    // The modern page brings its own head and foot, so the footer template is never read on this
    // path.
    if (look.on) {
        const std::string page = ModernMainMenu(look, config, rows);
        progress.setPercent(75);
        WriteModern(dir, page);
        progress.setPercent(100);
        progress.setStatus("Finished");
        return PageResult::Finished;
    }
    p.line("</TR></TD></TABLE></CENTER>");
    p.line(
        "<br><center><li><a href=\"register.htm\">Register</a> to be able to Bid on Auctions and/or Offer Items "
        "for Auction</li></center>");
    p.line("<br><center><li><a href=\"inform.htm\">Sell an Item</a>: Offer an item up for Auction</li></center>");
    const PageTemplate& footer = templates.get(config.MainMenuFooter);
    TemplateOr(p, footer, {"</BODY></HTML>"});
    progress.setPercent(75);
    WritePage(HtmlDirectory(dir) / kMainMenuPageName, p.text());
    progress.setPercent(100);
    progress.setStatus("Finished");
    return PageResult::Finished;
}

}  // namespace

PageResult MakeMainMenuPage(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger) {
    return ReportFailures(messenger, [&] { return Generate(dir, progress); });
}

}  // namespace gavlin
