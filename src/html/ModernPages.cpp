/*
 * Builds the modern-look HTML pages as text for callers to write: main menu, category list, item
 * page with its bid form, registration form and new-item form. Every page opens with Head, which
 * fills the title into a theme header kept for the whole process, and ends with Foot, which adds
 * the countdown script only for pages that show end times. Record dates and hours are parsed by
 * ReadWall and shown in the site's zone. EndTime and BidTime store the texts they work out in the
 * SiteLook's shownTimes, so a run over many items converts each distinct time only once.
 * LoadSiteLook must fill the SiteLook first.
 */
#include "html/ModernPages.h"

#include <cstdio>
#include <fstream>

#include "html/PageCommon.h"
#include "html/PageText.h"
#include "html/PageWriter.h"
#include "html/Theme.h"
#include "platform/Clock.h"
#include "store/NoticeSettings.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "store/UserIndex.h"

namespace gavlin {

namespace {

// WrittenWithLook searches saved pages for this exact text, so changing it makes pages written
// earlier look like the operator's own and keeps them from being replaced.
const char* const kGenerator = "<meta name=\"generator\" content=\"Gavlin, modern look\">";

// What the look adds to the theme's stylesheet: labels above their fields,
// hints, the name bar, the lists that become stacked rows on a narrow screen.
// Colours keep a contrast of 4.5:1 or more against their background.
const char* const kPagesStyle = R"gv(<style>
[hidden]{display:none!important}
.gv-top{margin:0 0 12px;padding:8px 0;border-bottom:2px solid #0b57d0}
.gv-top h1,.gv-site{font-size:1.25em;font-weight:bold;margin:0;text-decoration:none}
.gv-trail{margin:0 0 8px}
.gv-trail a{display:inline-block;min-height:44px;line-height:44px}
h1.gv-title{font-size:1.75em}
th{padding:8px 12px;border:1px solid #d0d7de;text-align:left;background:#eaeef2}
label{display:block;font-weight:bold;margin-top:8px}
.gv-hint{display:block;color:#57606a;font-size:1em}
fieldset{border:1px solid #d0d7de;border-radius:8px;margin:0 0 16px;padding:8px 16px;background:#fff}
legend{font-weight:bold;padding:0 4px}
input[type="email"],input[type="tel"]{display:block;width:100%;max-width:100%;padding:10px;margin:4px 0 14px;border:1px solid #8c959f;border-radius:6px;background:#fff;color:inherit}
.gv-box{background:#fff;border:1px solid #d0d7de;border-radius:8px;padding:8px 16px;margin:0 0 16px}
.gv-box h2{font-size:1.25em}
.gv-box dl{margin:0}
.gv-box dt{font-weight:bold}
.gv-box dd{margin:0 0 6px}
.gv-left{font-weight:bold}
.gv-list .gv-left{display:block}
.gv-actions li{margin:.75em 0}
@media (max-width:700px){
.gv-list thead{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0)}
.gv-list tr,.gv-list td{display:block;width:100%}
.gv-list tr{border-bottom:2px solid #d0d7de}
.gv-list td{border:0}
.gv-list td[data-label]::before{content:attr(data-label) ": ";font-weight:bold}
}
</style>
)gv";

// Keeps each "time left" line current; without scripts the end time stands alone.
const char* const kTimeLeftScript = R"gv(<script>
(function () {
  var d = document;
  if (!d.querySelectorAll || !Date.now) return;
  var els = d.querySelectorAll('[data-end]');
  if (!els.length) return;
  function n(v, word) { return v + ' ' + word + (v === 1 ? '' : 's'); }
  function left(ms) {
    if (ms <= 0) return 'This auction has ended';
    var m = Math.floor(ms / 60000), h = Math.floor(m / 60), days = Math.floor(h / 24);
    if (days >= 1) return 'Time left: ' + n(days, 'day') + (h % 24 ? ' ' + n(h % 24, 'hour') : '');
    if (h >= 1) return 'Time left: ' + n(h, 'hour') + (m % 60 ? ' ' + n(m % 60, 'minute') : '');
    return 'Time left: ' + (m < 1 ? 'less than a minute' : n(m, 'minute'));
  }
  function tick() {
    for (var i = 0; i < els.length; i++) {
      var end = Date.parse(els[i].getAttribute('data-end'));
      if (isNaN(end)) continue;
      els[i].textContent = left(end - Date.now());
      els[i].hidden = false;
    }
  }
  tick();
  setInterval(tick, 30000);
})();
</script>
)gv";

// Turns each line feed into a carriage return plus line feed, e.g. a\nb becomes a\r\nb; the
// reserve allows for about one break every 32 characters.
std::string Crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The head and foot are the same for every page but for the title: made
// once, so that thousands of item pages cost little more than plain ones.
std::string Head(const std::string& title) {
    // The theme header is made with a single \x01 byte where the title goes, and each call splices
    // the escaped title into that spot; since it is static, a theme or style change after the
    // first page is not seen until the process starts again.
    static const std::string parts = ThemeHeader("\x01", std::string(kGenerator) + "\n" + kPagesStyle);
    static const std::size_t at = parts.find('\x01');
    std::string head;
    head.reserve(parts.size() + title.size() + 16);
    // If the theme header holds the marker as <title>\x01</title>, a title of Lamps yields
    // <title>Lamps</title>, with everything after the marker byte kept as it was.
    head.append(parts, 0, at).append(HtmlEscape(title)).append(parts, at + 1);
    return head;
}

// The countdown script is converted to CRLF line ends and placed before the theme footer; pages
// without end times take the plain footer and carry no script.
const std::string& Foot(bool times) {
    static const std::string plain = ThemeFooter(), withTimes = Crlf(kTimeLeftScript) + plain;
    return times ? withTimes : plain;
}

// The escaped site name links to gavlin.htm, the same target as each page's main-menu link.
std::string SiteBar(const SiteLook& look) {
    return "<header class=\"gv-top\"><a class=\"gv-site\" href=\"gavlin.htm\">" + HtmlEscape(look.shownName()) +
           "</a></header>";
}

// True when s has from min to max characters, all ASCII digits: with 1 and 2, "07" passes while
// "7a" and "123" fail, and an empty string fails whenever min is at least 1.
bool Digits(const std::string& s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A date and hour as the records keep them, when they are one.
std::optional<WallTime> ReadWall(const std::string& month, const std::string& day, const std::string& year,
                                 const std::string& hour) {
    // After trimming, month, day and hour must have one or two digits and the year exactly four;
    // anything else, blanks included, yields nullopt so callers fall back to the raw text.
    const std::string m = Trim(month), d = Trim(day), y = Trim(year), h = Trim(hour);
    if (!Digits(m, 1, 2) || !Digits(d, 1, 2) || !Digits(y, 4, 4) || !Digits(h, 1, 2)) return std::nullopt;
    WallTime t{std::stoi(y), std::stoi(m), std::stoi(d), std::stoi(h), 0};
    // Day is only bounded by 1 here, hour by 23, and minutes are always 0.
    if (t.year == 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23) return std::nullopt;
    // A day the month lacks can pass the checks above; it is refused only when converting to
    // seconds and back does not give the same month and day.
    const WallTime back = UtcWall(UtcSeconds(t));
    if (back.month != t.month || back.day != t.day) return std::nullopt;
    return t;
}

// Zero-pads to two digits: 5 gives 05 and 12 stays 12; values of three digits print in full.
std::string Two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// "2 PM", "12 AM" (midnight), "12 PM" (noon), "6:30 AM".
std::string ClockText(int hour, int minute) {
    // Worked: hour 0 gives 12 AM, 9 gives 9 AM, 12 gives 12 PM, 13 gives 1 PM; a minute of 0
    // prints nothing, so whole hours read like 2 PM.
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return std::to_string(h12) + (minute ? ":" + Two(minute) : std::string()) + (hour < 12 ? " AM" : " PM");
}

// Pads month and day so FormatDate always gets MM/DD/YYYY, e.g. month 3 and day 7 become 03/07/
// followed by the year.
std::string DateText(const WallTime& t, DatePattern pattern) {
    return FormatDate(Two(t.month) + "/" + Two(t.day) + "/" + std::to_string(t.year), pattern);
}

// An ISO 8601 UTC string with seconds fixed at 00; both the time element's datetime and the
// countdown script's Date.parse read this form.
std::string IsoUtc(std::int64_t utc) {
    const WallTime t = UtcWall(utc);
    return std::to_string(t.year) + "-" + Two(t.month) + "-" + Two(t.day) + "T" + Two(t.hour) + ":" + Two(t.minute) +
           ":00Z";
}

// A bid's moment: the examination stamps it with the machine's clock.
std::string WorkOutBidTime(const SiteLook& look, const std::string& date, const std::string& hour) {
    // Stamps may use slashes or dashes; turning slashes into dashes lets one split on the first
    // two dashes give month, day and year in that order.
    std::string d = Trim(date);
    for (char& c : d)
        if (c == '/') c = '-';
    // With no first dash the second search starts at npos and finds nothing either, so both tests
    // below fail together.
    const std::size_t a = d.find('-'), b = d.find('-', a == std::string::npos ? a : a + 1);
    if (a != std::string::npos && b != std::string::npos)
        if (auto wall = ReadWall(d.substr(0, a), d.substr(a + 1, b - a - 1), d.substr(b + 1), hour)) {
            // The stamp is read in the machine's zone and shown in the site's; when the two differ
            // by part of an hour the minute is nonzero and ClockText prints it, as in 6:30 AM.
            const std::int64_t utc = TimeZone::Machine().toUtc(*wall);
            const WallTime shown = look.zone.toWall(utc);
            return DateText(shown, DatePattern::Short) + " at " + ClockText(shown.hour, shown.minute) + " " +
                   look.zone.label(utc);
        }
    // Unreadable stamps fall back to the formatted raw date; a blank hour adds nothing, and " at "
    // is left out when the date text is empty.
    std::string text = FormatDate(date, DatePattern::Short);
    if (!Trim(hour).empty()) text += (text.empty() ? "" : " at ") + HourText(hour);
    return text;
}

// The b prefix keeps bid keys apart from EndTime's e keys, and the \x01 separator keeps date 1
// with hour 23 apart from date 12 with hour 3; only the first member of the stored pair is used
// here.
std::string BidTime(const SiteLook& look, const std::string& date, const std::string& hour) {
    auto [it, fresh] = look.shownTimes.try_emplace("b" + date + "\x01" + hour);
    if (fresh) it->second.first = WorkOutBidTime(look, date, hour);
    return it->second.first;
}

// One input of a modern form as WriteField renders it; extra and hint default to empty, so most
// entries list only seven values.
struct Field {
    const char* label;
    const char* name;
    const char* id;
    const char* type;          // "text", "email", "password", "tel"
    int width;                 // the record field's width, 0: none said
    const char* autocomplete;  // "" for none
    bool required;
    const char* extra = "";  // more attributes
    const char* hint = "";   // said before the width
};

void WriteField(PageBuilder& p, const Field& f, const std::string& value = {}) {
    std::string hint = f.hint;
    // The width becomes both the maxlength and a stated limit: hint "four digits" with width 4
    // reads "four digits, at most 4 characters", and width 0 with no hint gives no hint span.
    if (f.width > 0) hint += (hint.empty() ? "at most " : ", at most ") + std::to_string(f.width) + " characters";
    std::string line = "<label for=\"" + std::string(f.id) + "\">" + f.label + "</label>";
    // The hint span's id is the field id plus -hint, which aria-describedby below refers to, so
    // field ids must be unique within a page.
    if (!hint.empty()) line += "<span class=\"gv-hint\" id=\"" + std::string(f.id) + "-hint\">" + hint + "</span>";
    p.line(line);
    std::string input = "<input type=\"" + std::string(f.type) + "\" id=\"" + f.id + "\" name=\"" + f.name + "\"";
    // Only the value is escaped; label, hint and extra are written as given, so they must already
    // be valid markup.
    if (!value.empty()) input += " value=\"" + HtmlEscape(value) + "\"";
    if (f.width > 0) input += " maxlength=\"" + std::to_string(f.width) + "\"";
    if (*f.autocomplete) input += " autocomplete=\"" + std::string(f.autocomplete) + "\"";
    if (!hint.empty()) input += " aria-describedby=\"" + std::string(f.id) + "-hint\"";
    if (*f.extra) input += std::string(" ") + f.extra;
    if (f.required) input += " required";
    p.line(input + ">");
}

// Accepts whole numbers or numbers with a decimal part after a dot: 32 and 32.50 match, while 32.,
// .5 and 1,000 do not.
const char* const kAmount = "inputmode=\"decimal\" pattern=\"[0-9]+([.][0-9]+)?\" title=\"An amount like 32.50\"";

// Options carry no value attribute, so the two-digit text such as 01 is what the form sends; the
// first number is preselected.
void Select(PageBuilder& p, const char* label, const char* name, const char* id, int first, int last) {
    p.line("<label for=\"" + std::string(id) + "\">" + label + "</label>");
    p.line("<SELECT NAME=\"" + std::string(name) + "\" id=\"" + id + "\">");
    p.line(" <OPTION SELECTED>" + Two(first));
    for (int n = first + 1; n <= last; ++n) p.line("        <OPTION>" + Two(n));
    p.line("</SELECT>");
}

// A bidder not found among users gives the No bid yet notice and an empty shown price, so the item
// page works out its suggested bid from an empty top bid.
void WriteBidBox(PageBuilder& p, const SiteLook& look, const UserIndex& users, const char* title, const char* id,
                 const std::string& price, const std::string& bidder, const std::string& date, const std::string& hour,
                 std::string* shownPrice) {
    const UserRecord* user = users.byEmail(bidder);
    const std::string alias = user ? Trim(user->Alias) : std::string();
    const std::string bid = alias.empty() ? std::string() : Trim(price);
    if (shownPrice) *shownPrice = bid;
    p.line("<section class=\"gv-box\" aria-labelledby=\"" + std::string(id) + "\">");
    p.line("<h2 id=\"" + std::string(id) + "\">" + title + "</h2>");
    if (alias.empty()) {
        p.line("<p>No bid yet.</p>");
    } else {
        p.line("<dl>");
        p.line("<dt>High Bid</dt><dd>" + HtmlEscape(bid) + "</dd>");
        p.line("<dt>High Bidder</dt><dd>" + HtmlEscape(alias) + "</dd>");
        p.line("<dt>High Bid time</dt><dd>" + HtmlEscape(BidTime(look, date, hour)) + "</dd>");
        p.line("</dl>");
    }
    p.line("</section>");
}

}  // namespace

// A blank site name shows as Auctions in bars, headings and titles.
std::string SiteLook::shownName() const {
    return name.empty() ? std::string("Auctions") : name;
}

// With the theme off, settings are not read and name and zone keep their defaults; callers test on
// before relying on them.
SiteLook LoadSiteLook(const std::filesystem::path& dir) {
    SiteLook look;
    look.on = ThemeInUse(dir);
    if (!look.on) return look;
    const Settings settings = Settings::Load(dir);
    look.name = Trim(settings.value(kSiteSection, "name"));
    look.zone = TimeZone::ForSetting(Trim(settings.value(kSiteSection, "time-zone")));
    return look;
}

// Reads at most the first 16384 bytes; a missing or unreadable file reads nothing and counts as
// not written with the look, and a marker beyond that span is not found.
bool WrittenWithLook(const std::filesystem::path& page) {
    std::ifstream in(page, std::ios::binary);
    std::string head(16384, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.find(kGenerator) != std::string::npos;
}

namespace {

// End times are entered in the site's own zone, as the new-item form tells sellers, so they
// convert with look.zone, unlike bid stamps, which use the machine's; unparsable fields leave utc
// empty, which drops the countdown.
ShownTime WorkOutEndTime(const SiteLook& look, const std::string& month, const std::string& day,
                         const std::string& year, const std::string& hour) {
    if (auto wall = ReadWall(month, day, year, hour)) {
        const std::int64_t utc = look.zone.toUtc(*wall);
        return {DateText(*wall, DatePattern::Long) + " at " + ClockText(wall->hour, 0) + " " + look.zone.label(utc),
                IsoUtc(utc)};
    }
    return {FormatDate(month + "/" + day + "/" + year, DatePattern::Long) + " at " + HourText(hour), {}};
}

}  // namespace

ShownTime EndTime(const SiteLook& look, const std::string& month, const std::string& day, const std::string& year,
                  const std::string& hour) {
    // The key joins all four fields with \x01 under an e prefix; both the text and the UTC string
    // are stored, and the caller receives copies.
    auto [it, fresh] = look.shownTimes.try_emplace("e" + month + "\x01" + day + "\x01" + year + "\x01" + hour);
    if (fresh) {
        ShownTime t = WorkOutEndTime(look, month, day, year, hour);
        it->second = {std::move(t.text), std::move(t.utc)};
    }
    return {it->second.first, it->second.second};
}

// With no site name the title reads Auctions - Main Menu while the heading uses shownName; each
// row links through CategoryPageName of its record number.
std::string ModernMainMenu(const SiteLook& look, const ConfigRecord& config, const std::vector<MenuRow>& rows) {
    PageBuilder p;
    p.raw(Head(look.name.empty() ? "Auctions - Main Menu" : look.name));
    p.line(ModeComment(config));
    p.line("<header class=\"gv-top\"><h1>" + HtmlEscape(look.shownName()) + "</h1></header>");
    p.line("<main>");
    p.line("<table class=\"gv-list\">");
    p.line(
        "<thead><tr><th scope=\"col\">Category</th><th scope=\"col\">Number of auctions</th><th "
        "scope=\"col\">Sponsor</th></tr></thead>");
    p.line("<tbody>");
    for (const MenuRow& r : rows) {
        p.line("<tr><td><a href=\"" + CategoryPageName(r.record) + "\">" + HtmlEscape(r.name) + "</a></td>");
        p.line("<td data-label=\"Number of auctions\">" + std::to_string(r.count) + "</td>");
        // Sponsor text of three or more characters goes into the cell as written, markup included;
        // shorter text leaves the cell empty.
        p.line(r.sponsor.size() >= 3 ? "<td>" + r.sponsor + "</td></tr>" : std::string("<td></td></tr>"));
    }
    p.line("</tbody></table>");
    p.line("<ul class=\"gv-actions\">");
    p.line(
        "<li><a href=\"register.htm\">Register</a> to be able to Bid on Auctions and/or Offer Items for "
        "Auction</li>");
    p.line("<li><a href=\"inform.htm\">Sell an Item</a>: Offer an item up for Auction</li>");
    p.line("</ul>");
    p.line("</main>");
    p.raw(Foot(false));
    return p.text();
}

// A null list and an empty one both give the no-auctions notice; Foot(true) is used so the script
// can fill each row's hidden data-end span.
std::string ModernCategoryPage(const SiteLook& look, const CategoryRecord& category,
                               const std::vector<CategoryRow>* items) {
    const std::string name = Trim(category.CatName);
    PageBuilder p;
    p.raw(Head(name + " - " + look.shownName()));
    p.line(SiteBar(look));
    p.line("<main>");
    p.line("<h1 class=\"gv-title\">" + HtmlEscape(name) + "</h1>");
    if (items && !items->empty()) {
        p.line("<table class=\"gv-list\">");
        p.line(
            "<thead><tr><th scope=\"col\">Item name</th><th scope=\"col\">Current bid</th><th scope=\"col\">Auction "
            "ends</th></tr></thead>");
        p.line("<tbody>");
        for (const CategoryRow& r : *items) {
            const ShownTime ends = EndTime(look, r.endMonth, r.endDay, r.endYear, r.endHour);
            // The thumbnail markup goes in unescaped, ahead of the escaped item name and inside
            // the same link.
            p.line("<tr><td><a href=\"" + HtmlEscape(r.pageName) + "\">" + r.thumbnail + HtmlEscape(r.itemName) +
                   "</a></td>");
            p.line("<td data-label=\"Current bid\">" + HtmlEscape(r.currentBid) + "</td>");
            // Rows whose end time did not parse show the text alone, with no time element and
            // nothing for the script to count down.
            if (ends.utc.empty())
                p.line("<td data-label=\"Auction ends\">" + HtmlEscape(ends.text) + "</td></tr>");
            else
                p.line("<td data-label=\"Auction ends\"><time datetime=\"" + ends.utc + "\">" + HtmlEscape(ends.text) +
                       "</time> <span class=\"gv-left\" data-end=\"" + ends.utc + "\" hidden></span></td></tr>");
        }
        p.line("</tbody></table>");
    } else {
        p.line("<p><b>No auctions currently ongoing in this category.</b></p>");
    }
    p.line("<p><a href=\"gavlin.htm\">Return to Main Menu</a></p>");
    const std::string sponsor = Trim(category.CatURL);
    if (sponsor.size() > 2) p.line("<div class=\"gv-sponsor\">" + sponsor + "</div>");
    p.line("</main>");
    p.raw(Foot(true));
    return p.text();
}

std::string ModernItemPage(const SiteLook& look, const AuctionRecord& a, const std::string& pageName,
                           const std::string& categoryName, const std::string& categoryPage, const UserIndex& users,
                           const std::string& siteAddress, const std::string& attachedPicture) {
    const std::string name = Trim(a.ItemName);
    PageBuilder p;
    p.raw(Head(name + " - " + look.shownName()));
    p.line(SiteBar(look));
    p.line(
        "<nav class=\"gv-trail\" aria-label=\"Where you are\"><a href=\"gavlin.htm\">Main Menu</a> &rsaquo; <a "
        "href=\"" +
        HtmlEscape(categoryPage) + "\">" + HtmlEscape(Trim(categoryName)) + "</a></nav>");
    p.line("<main>");
    p.line("<h1 class=\"gv-title\">" + HtmlEscape(name) + "</h1>");
    // The item's own picture and words.
    // A picture attached to the item takes the place of the one its URL names.
    const std::string picture = Trim(a.ImageURL);
    // An attached picture is written as given; otherwise an image URL longer than four characters
    // is shown with the item name as its alt text, and a shorter one shows nothing.
    if (!attachedPicture.empty())
        p.line("<p class=\"gv-picture\">" + attachedPicture + "</p>");
    else if (picture.size() > 4)
        p.line("<p class=\"gv-picture\"><img src=\"" + HtmlEscape(picture) + "\" alt=\"" + HtmlEscape(name) +
               "\"></p>");
    p.line("<p class=\"gv-description\">" + HtmlEscape(Trim(a.Description)) + "</p>");

    // The bid: when it ends, what it takes, and the form.
    const ShownTime ends = EndTime(look, a.EndMonth, a.EndDay, a.EndYear, a.EndHour);
    p.line("<section class=\"gv-box\" aria-labelledby=\"gv-bid-title\">");
    p.line("<h2 id=\"gv-bid-title\">Make a bid on this item</h2>");
    if (ends.utc.empty()) {
        p.line("<p>This Auction Ends " + HtmlEscape(ends.text) + "</p>");
    } else {
        p.line("<p>This Auction Ends <time datetime=\"" + ends.utc + "\">" + HtmlEscape(ends.text) + "</time></p>");
        // Stays hidden until the script sets its text, so without scripts only the end time shows.
        p.line("<p class=\"gv-left\" data-end=\"" + ends.utc + "\" hidden></p>");
    }
    p.line("<p>The Minimum Bid for this Item is : " + HtmlEscape(Trim(a.MinBid)) + "</p>");
    p.line(
        "<p>You must first be <a href=\"register.htm\">REGISTERED</a> before you can bid on an item. If you are "
        "registered please complete the information below and press the BID button.</p>");
    std::string topBid;
    // The bid boxes go into their own builder because the form needs the top bid for its suggested
    // amount, yet the boxes appear after the form.
    PageBuilder boxes;
    WriteBidBox(boxes, look, users, "Current High Bid Information", "gv-current", a.HighPrice, a.HighBidder, a.HighDate,
                a.HighTime, &topBid);
    WriteBidBox(boxes, look, users, "Previous High Bid Information", "gv-previous", a.LastPrice, a.LastBidder,
                a.LastDate, a.LastTime, nullptr);
    const double h = NumericValue(topBid), m = NumericValue(a.MinBid);
    // Suggests one more than the larger of the two: high 40 with minimum 25 gives 41, high 20 with
    // minimum 25 gives 26, and a tie gives the minimum plus one.
    const std::string suggested = PlainNumber(h <= m ? m + 1 : h + 1);
    // The form posts by mail to the site address; GAVLIN names the kind of request and
    // IDENTIFICATION carries the item's page name.
    p.line("<FORM name=\"mailto\" method=\"post\" action=\"mailto:" + siteAddress + "\">");
    p.line("<INPUT type=hidden name=\"GAVLIN\" value=\"NEWBID\">");
    p.line("<INPUT type=hidden name=\"IDENTIFICATION\" value=\"" + HtmlEscape(pageName) + "\">");
    WriteField(p, {"Your Email Address:", "EMAIL", "gv-email", "email", 0, "email", true});
    WriteField(p, {"Your Password:", "PASSWORD", "gv-password", "password", 10, "current-password", true});
    WriteField(
        p, {"Your Bid for this Item:", "ITEMBID", "gv-itembid", "text", 10, "", true, kAmount, "an amount like 32.50"},
        suggested);
    p.line("<INPUT type=submit value=\"BID\">");
    p.line("</FORM>");
    p.line("</section>");
    p.raw(boxes.text());
    p.line("<p><a href=\"" + HtmlEscape(categoryPage) + "\">Back to " + HtmlEscape(Trim(categoryName)) +
           "</a> &middot; <a href=\"gavlin.htm\">Main Menu</a></p>");
    p.line("</main>");
    p.raw(Foot(true));
    return p.text();
}

std::string ModernRegistrationPage(const SiteLook& look, const ConfigRecord& config) {
    PageBuilder p;
    p.raw(Head("Register - " + look.shownName()));
    p.line(ModeComment(config));
    p.line(SiteBar(look));
    p.line("<main>");
    p.line("<h1 class=\"gv-title\">Register</h1>");
    p.line(
        "<p>To be able to Offer Items for Auction or Bid on Auction Items you must first register by filling out "
        "completely and accurately the form below.</p>");
    p.line("<FORM name=\"mailto\" method=\"post\" action=\"mailto:" + Trim(config.EmailAddress) + "\">");
    p.line("<INPUT type=hidden name=\"GAVLIN\" value=\"REGISTER\">");
    p.line("<fieldset><legend>Online Information</legend>");
    // Each width is also sent to the browser as maxlength, e.g. 30 for the alias and 10 for the
    // password; the email field has no width.
    WriteField(p, {"Alias to Use (Shows as the Buyer/Seller):", "ALIAS", "gv-alias", "text", 30, "nickname", true});
    WriteField(p, {"Your Email Address:", "EMAIL", "gv-email", "email", 0, "email", true});
    WriteField(p, {"Password you wish to Use:", "PASSWORD", "gv-password", "password", 10, "new-password", true});
    p.line("</fieldset>");
    p.line("<fieldset><legend>Contact Information</legend>");
    WriteField(p, {"Your Real Name:", "REALNAME", "gv-realname", "text", 30, "name", false});
    WriteField(p, {"Your Mailing Address:", "ADDRESS", "gv-address", "text", 75, "street-address", false});
    WriteField(p, {"Your City:", "CITY", "gv-city", "text", 25, "address-level2", false});
    WriteField(p, {"Your State:", "STATE", "gv-state", "text", 10, "address-level1", false});
    WriteField(p, {"Your Zip Code:", "ZIP", "gv-zip", "text", 20, "postal-code", false});
    WriteField(p, {"Your Country:", "COUNTRY", "gv-country", "text", 30, "country-name", false});
    WriteField(p, {"Your Phone:", "PHONE", "gv-phone", "tel", 20, "tel", false});
    p.line("</fieldset>");
    p.line("<INPUT type=submit value=\"Send Registration Information\">");
    p.line("</FORM>");
    p.line("<p><a href=\"gavlin.htm\">Return to Main Menu</a></p>");
    p.line("</main>");
    p.raw(Foot(false));
    return p.text();
}

std::string ModernNewItemFormPage(const SiteLook& look, const ConfigRecord& config,
                                  const std::vector<std::string>& categoryNames, const std::string& photoNote) {
    PageBuilder p;
    p.raw(Head("Sell an Item - " + look.shownName()));
    p.line(ModeComment(config));
    p.line(SiteBar(look));
    p.line("<main>");
    p.line("<h1 class=\"gv-title\">Sell an Item</h1>");
    p.line(
        "<p>Please fill out the form below completely to offer an item for auction. You must first <a "
        "href=\"register.htm\">Register</a> before you can Submit an item for Auction or Bid on an Auction Item.</p>");
    p.line("<FORM name=\"mailto\" method=\"post\" action=\"mailto:" + Trim(config.EmailAddress) + "\">");
    p.line("<INPUT type=hidden name=\"GAVLIN\" value=\"NEWAUCTION\">");
    p.line("<fieldset><legend>Online Information</legend>");
    WriteField(p, {"Your Email Address:", "EMAIL", "gv-email", "email", 0, "email", true});
    WriteField(p, {"Your Password:", "PASSWORD", "gv-password", "password", 10, "current-password", true});
    p.line("</fieldset>");
    p.line("<fieldset><legend>Auction Item Description</legend>");
    p.line("<label for=\"gv-category\">Please Select Auction Category:</label>");
    p.line("<SELECT NAME=\"CATEGORY\" id=\"gv-category\">");
    // Each category name is written as given after a space, and that option text is what the form
    // sends.
    for (const std::string& c : categoryNames) p.line("        <OPTION> " + c);
    p.line("</SELECT>");
    WriteField(p, {"Short Name for Auction Item:", "ITEMNAME", "gv-itemname", "text", 25, "off", true});
    WriteField(p, {"URL for Item Picture (if any):", "IMAGEURL", "gv-imageurl", "text", 500, "off", false,
                   "inputmode=\"url\""});
    p.line(
        "<label for=\"gv-description\">Description of Auction Item:</label><span class=\"gv-hint\" "
        "id=\"gv-description-hint\">at most 5000 characters</span>");
    p.line(
        "<TEXTAREA name=\"DESCRIPTION\" id=\"gv-description\" rows=10 cols=40 maxlength=\"5000\" "
        "aria-describedby=\"gv-description-hint\"></TEXTAREA>");
    p.line("</fieldset>");
    p.line("<fieldset><legend>Auction Information</legend>");
    WriteField(p, {"Starting Bid:", "MINBID", "gv-minbid", "text", 10, "off", true, kAmount, "an amount like 32.50"});
    Select(p, "Select End Month for Auction:", "ENDMONTH", "gv-endmonth", 1, 12);
    // Days run from 1 to 31 for every month; a day the month lacks is caught only later by
    // ReadWall's round trip, which leaves the end time as plain text.
    Select(p, "Select End Day for Auction:", "ENDDAY", "gv-endday", 1, 31);
    WriteField(p, {"Enter 4 DIGIT YEAR for Auction End:", "ENDYEAR", "gv-endyear", "text", 4, "off", true,
                   "inputmode=\"numeric\" pattern=\"[0-9]{4}\" title=\"A year like 2031\"", "four digits"});
    // The zone label is taken for the present moment, so where a zone's label changes through the
    // year the form shows the one in force when the page was written.
    const LocalTime now = Now();
    const std::int64_t utc = TimeZone::Machine().toUtc({now.year, now.month, now.day, now.hour, now.minute});
    const std::string zone = look.zone.label(utc);
    p.line(
        "<label for=\"gv-endtime\">Select Ending Time for Auction:</label><span class=\"gv-hint\" "
        "id=\"gv-endtime-hint\">the hour, 00 to 23, in the site's time (" +
        HtmlEscape(zone) + ")</span>");
    p.line("<SELECT NAME=\"ENDTIME\" id=\"gv-endtime\" aria-describedby=\"gv-endtime-hint\">");
    p.line(" <OPTION SELECTED>00");
    // Hours run from 00 to 23 in the site's zone, matching WorkOutEndTime, which converts end
    // times with look.zone.
    for (int n = 1; n <= 23; ++n) p.line("        <OPTION>" + Two(n));
    p.line("</SELECT>");
    p.line("</fieldset>");
    // A non-empty photoNote is written as given, just before the submit button.
    if (!photoNote.empty()) p.line(photoNote);
    p.line("<INPUT type=submit value=\"Send Auction Information\">");
    p.line("</FORM>");
    p.line("<p><a href=\"gavlin.htm\">Return to Main Menu</a></p>");
    p.line("</main>");
    p.raw(Foot(false));
    return p.text();
}

}  // namespace gavlin
