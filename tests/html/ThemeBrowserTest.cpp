// The modern look as visitors see it: Chromium emulating a 390 x 844 phone
// and a 1280 x 900 desktop lays out every page kind within the width; the
// form's script shows the fallback text; and the message made from its
// mailto: body, delivered to the real POP3 server and retrieved, registers
// the user, adds the item and stores the bid.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "HtmlFixture.h"
#include "MailServers.h"
#include "cli/Cli.h"
#include "html/PageGenerators.h"
#include "html/Theme.h"
#include "platform/Clock.h"
#include "store/Settings.h"
#include "store/Text.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// Only its presence is checked, in SetUp, so a machine without it skips these tests instead of
// failing them.
const char* const kChromium = "/usr/bin/chromium";

// One page load for the browser script; RunBrowser turns each Job into one JSON object and returns
// one value per Job, in the same order.
struct Job {
    std::filesystem::path page;
    // Sizes are CSS pixels; RunBrowser always adds a scale of 2 for every job.
    int width, height;
    bool mobile;
    std::string script;      // an expression whose value (a string) is the result
    std::string screenshot;  // a PNG to write, if any
    // Brace-initialising a Job with six values leaves this false; only the jobs that pass a
    // seventh value turn the page's scripts off.
    bool noscript = false;   // the page's own scripts off
};

std::string Json(const std::string& s) {
    std::string out = "\"";
    // Taking each byte as unsigned char keeps bytes above 127 from comparing as negative, which
    // would send them down the control-character branch.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// A file that cannot be opened yields an empty string rather than an exception, so a job that
// wrote no output reads as empty facts and its expectations fail.
std::string ReadFile(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the jobs in one Chromium through browser_cdp.py; returns each job's value.
std::vector<std::string> RunBrowser(const std::vector<Job>& jobs) {
    // Holds jobs.json, one out file per job and the script's stderr; all of them are read back
    // before the directory goes out of scope.
    TempDir work;
    std::string list = "[";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& j = jobs[i];
        // Job i writes its value to "out" followed by i, which is how the read-back loop below
        // finds it. The screenshot and noscript keys are added only when they are set, so the
        // script must treat both as optional.
        list += std::string(i ? "," : "") + "{\"url\":" + Json("file://" + j.page.string()) +
                ",\"width\":" + std::to_string(j.width) + ",\"height\":" + std::to_string(j.height) +
                ",\"mobile\":" + (j.mobile ? "true" : "false") + ",\"scale\":2,\"eval\":" + Json(j.script) +
                ",\"out\":" + Json((work.path() / ("out" + std::to_string(i))).string()) +
                (j.screenshot.empty() ? "" : ",\"screenshot\":" + Json(j.screenshot)) +
                (j.noscript ? ",\"noscript\":true" : "") + "}";
    }
    // The list opened with "[" is closed here; an empty job list gives "[]".
    work.write("jobs.json", list + "]");
    // With GAVLIN_SOURCE_DIR unset, the script path is resolved against the current directory.
    const char* source = std::getenv("GAVLIN_SOURCE_DIR");
    // timeout stops the run after 150 seconds and kills it 5 seconds later if it lingers; stdout
    // is dropped and stderr goes to a file that is shown only when the exit code is not 0.
    const std::string cmd = "timeout -k 5 150 /usr/bin/python3 " + std::string(source ? source : ".") +
                            "/tests/html/browser_cdp.py " + (work.path() / "jobs.json").string() + " >/dev/null 2>" +
                            (work.path() / "errors").string();
    const int rc = std::system(cmd.c_str());
    // EXPECT rather than ASSERT, so the outputs are still read and a failed run shows which facts
    // are missing as well as the script's stderr.
    EXPECT_EQ(rc, 0) << ReadFile(work.path() / "errors");
    std::vector<std::string> out;
    // Results are indexed by job position; the tests rely on this to pick out, for example, the
    // item page's phone result.
    for (std::size_t i = 0; i < jobs.size(); ++i) out.push_back(ReadFile(work.path() / ("out" + std::to_string(i))));
    return out;
}

// "key=value" lines into a map.
std::map<std::string, std::string> Facts(const std::string& lines) {
    // Splits each line at its first '=', so a value may itself contain '='. For example,
    // "href=mailto:a?subject=x" gives the key href and the value "mailto:a?subject=x". Lines
    // without '=' are dropped, a repeated key keeps its last value, and reading a key that is not
    // there with operator[] yields "".
    std::map<std::string, std::string> m;
    std::istringstream in(lines);
    for (std::string l; std::getline(in, l);)
        if (auto eq = l.find('='); eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 1);
    return m;
}

// What the page looks like to a visitor: whether it fits the width, the
// smallest text, inputs narrower than the screen, and what the head set.
const char* const kMeasure = R"((function () {
  var de = document.documentElement, min = 1e9, where = '', w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (w.nextNode()) {
    var t = w.currentNode, e = t.parentElement;
    if (!/\S/.test(t.nodeValue) || e.closest('script,style,select')) continue;
    if (!e.getClientRects().length) continue;
    var size = parseFloat(getComputedStyle(e).fontSize);
    if (size < min) { min = size; where = e.tagName + ' ' + t.nodeValue.trim().slice(0, 30); }
  }
  var narrow = [].filter.call(document.querySelectorAll('input[type=text],input[type=password],textarea'), function (i) {
    return i.getBoundingClientRect().width < Math.min(innerWidth, 980) * 0.5; }).length;
  var wide = [].filter.call(document.querySelectorAll('body *'), function (e) {
    return e.getBoundingClientRect().right > innerWidth + 0.5; }).map(function (e) { return e.tagName; });
  return ['fits=' + (de.scrollWidth <= innerWidth), 'scroll=' + de.scrollWidth, 'inner=' + innerWidth,
          'minfont=' + min, 'smallest=' + where, 'narrow=' + narrow, 'overflowing=' + wide.join(' '),
          'doctype=' + (document.doctype ? document.doctype.name : ''), 'charset=' + document.characterSet,
          'title=' + document.title].join('\n');
})())";

// Fills a form, submits it as a visitor would, and reports the fallback panel.
std::string Submit(const std::string& fill) {
    // Builds a JavaScript expression that takes the first form whose action starts with mailto:
    // (in any case) and records its PASSWORD field's type before fill runs. It then runs fill with
    // that form in scope as f and clicks the submit button. It reports the #gv-sent panel's text,
    // its Copy button, the panel's link and whether the panel is on screen, plus location.href,
    // which shows whether the click left the page. The C++ "\\n" becomes a JavaScript "\n", so the
    // facts come back one per line as Facts expects.
    return "(function () { var f = [].filter.call(document.forms, function (f) { return /^mailto:/i.test("
           "f.getAttribute('action') || ''); })[0];\n"
           "var passwordType = f.PASSWORD.type;\n" +
           fill +
           "\nf.querySelector('input[type=submit]').click();\n"
           "var p = document.getElementById('gv-sent');\n"
           "return ['password=' + passwordType, 'panel=' + (p ? p.querySelector('p').textContent : ''),"
           " 'copy=' + (p ? p.querySelector('button').textContent : ''),"
           " 'visible=' + (p ? (p.getBoundingClientRect().top < innerHeight && p.getBoundingClientRect().bottom > 0) : "
           "false),"
           " 'fits=' + (document.documentElement.scrollWidth <= innerWidth),"
           " 'href=' + (p ? p.querySelector('a').getAttribute('href') : ''), 'at=' + location.href].join('\\n'); })()";
}

// The message a visitor's mail program sends for a mailto: URL.
std::string MessageFrom(const std::string& url) {
    // Everything after the first '?' is treated as '&'-separated name=value pairs.
    const std::size_t q = url.find('?');
    // rfind with a start of 0 is a starts-with test.
    EXPECT_EQ(url.rfind("mailto:", 0), 0u);
    std::map<std::string, std::string> params;
    std::istringstream in(url.substr(q + 1));
    // A pair without '=' is ignored, a repeated name keeps its last value, and every value is
    // passed through PercentDecode.
    for (std::string kv; std::getline(in, kv, '&');)
        if (auto eq = kv.find('='); eq != std::string::npos)
            params[kv.substr(0, eq)] = PercentDecode(kv.substr(eq + 1));
    const std::string& body = params["body"];
    // Requires the form's script to carry non-ASCII input such as the ë of Zoë in the body only as
    // ASCII escapes.
    for (unsigned char c : body) EXPECT_TRUE(c < 128) << "the body is not plain ASCII";
    return "From: ann@example.com\r\nTo: " + url.substr(7, q - 7) + "\r\nSubject: " + params["subject"] +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + body + "\r\n";
}

class ThemeBrowser : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
        if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    }
    // Gives "" when GAVLIN_THEME_SCREENSHOTS is unset, and RunBrowser then adds no screenshot key,
    // so no PNG is written.
    static std::string Shot(const char* name) {
        const char* dir = std::getenv("GAVLIN_THEME_SCREENSHOTS");
        return dir ? (std::filesystem::path(dir) / name).string() : std::string();
    }
};

// Adding records in this order makes Antiques cat1.htm, the clock items[0] and Bob users[0], which
// the tests' indexes depend on. The clock's description ends in a long address with no blanks,
// which the phone layout must still fit.
void Populate(const Site& s) {
    s.add(Category("Antiques", "", "", "<i>Sponsored by</i> <a href=\"https://example.com/\">Old Things Ltd</a>"));
    s.add(Category("Books & Maps"));
    AuctionRecord clock = Item("abcdefgh.htm", "Antiques", "Grandfather clock");
    clock.Description =
        "A tall oak case clock, about 1890, with a painted moon dial. It keeps time to a minute a week. "
        "Collection only: "
        "https://example.com/a/very/long/address/without/any/blanks/that/a/phone/must/still/fit/in/its/width";
    // An existing high bid of 25 by Bob; after Ann's higher bid the test expects it to move to
    // LastPrice.
    clock.HighPrice = "25";
    clock.HighBidder = "bob@example.com";
    clock.HighDate = "12-05-1998";
    clock.HighTime = "13";
    AuctionRecord map = Item("mapmapma.htm", "Books & Maps", "Old map");
    map.ImageURL = "map.png";
    s.add(clock);
    s.add(map);
    s.add(User("Bob", "bob@example.com"));
}

}  // namespace

TEST_F(ThemeBrowser, EveryPageKindFitsAPhoneAndADesktop) {
    // plain gets the same records but never the theme, as the control for the last job.
    Site s, plain;
    Populate(s);
    Populate(plain);
    InstallTheme(s.path(), false);
    RecordingProgress p;
    RecordingMessenger m;
    // ASSERT stops the test before any browser runs on pages that were not fully written.
    ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
    ASSERT_EQ(RunPageCommand(PageCommand::All, plain.path(), p, m), PageResult::Finished);

    // Each page gets a phone job and then a desktop job, so abcdefgh.htm (index 2) has its phone
    // result at position 4.
    const char* pages[] = {"gavlin.htm", "cat1.htm", "abcdefgh.htm", "mapmapma.htm", "register.htm", "inform.htm"};
    std::vector<Job> jobs;
    for (const char* page : pages) {
        jobs.push_back({s.path() / "HTML" / page, 390, 844, true, kMeasure,
                        std::string(page) == "abcdefgh.htm" ? Shot("theme-phone-item.png") : ""});
        jobs.push_back({s.path() / "HTML" / page, 1280, 900, false, kMeasure, ""});
    }
    // The fault the theme mends: without it a phone lays the page out 980 px wide.
    jobs.push_back({plain.path() / "HTML/abcdefgh.htm", 390, 844, true, kMeasure, ""});
    const auto results = RunBrowser(jobs);
    ASSERT_EQ(results.size(), jobs.size());
    // i + 1 stops before the last job, the unthemed page, which is expected not to fit.
    for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i].page.filename().string() + " at " + std::to_string(jobs[i].width));
        auto f = Facts(results[i]);
        EXPECT_EQ(f["fits"], "true") << results[i];
        EXPECT_EQ(f["inner"], std::to_string(jobs[i].width));
        EXPECT_EQ(f["overflowing"], "") << results[i];
        // A page with no visible text keeps the script's starting minimum of 1e9 and passes.
        EXPECT_GE(std::stod(f["minfont"]), 16.0) << f["smallest"];
        // A text input or textarea counts as narrow below half of min(innerWidth, 980): 195 px on
        // the phone and 490 px on the desktop.
        EXPECT_EQ(f["narrow"], "0") << results[i];
        EXPECT_EQ(f["doctype"], "html");
        // The name the encoding standard gives ISO-8859-1.
        EXPECT_EQ(f["charset"], "windows-1252");
        // A title passes either when it starts with "Auctions" or when it has " - Auctions" after
        // the page's own name.
        EXPECT_EQ(f["title"].rfind("Auctions", 0) == 0 || f["title"].find(" - Auctions") != std::string::npos, true)
            << f["title"];
    }
    auto item = Facts(results[4]);
    EXPECT_EQ(item["title"], "Grandfather clock - Auctions");
    auto unthemed = Facts(results.back());
    EXPECT_EQ(unthemed["inner"], "980");
}

TEST_F(ThemeBrowser, FormsWithoutAMailProgramRegisterOfferAndBidThroughThePop3Server) {
    // A fresh mailbox keeps messages from other tests out of what retrieve fetches.
    MailServers& servers = MailServers::ForTest();
    Site s;
    Populate(s);
    const std::string mailbox = servers.freshMailbox();
    ConfigRecord c = ReadConfig(s.path());
    c.EmailAddress = "auctions@example.com";
    c.EmailPop3HostName = servers.host("pop3");
    c.EmailPop3UserName = mailbox;
    c.EmailPop3Password = "secret";
    // With AutoValidate set to "Y", the registered user is expected to come out already validated.
    c.AutoValidate = "Y";
    s.config(c);
    InstallTheme(s.path(), false);
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
    // Runs the CLI's retrieve command, which is what turns each delivered message into records; it
    // must exit 0, and its stderr is shown otherwise.
    auto retrieve = [&] {
        std::ostringstream out, err;
        EXPECT_EQ(RunCommand("retrieve", s.path(), out, err), 0) << err.str();
    };

    // A visitor registers from a phone: the password box hides what is typed,
    // the page shows the text to paste, and no page is left.
    const auto reg = RunBrowser({{s.path() / "HTML/register.htm", 390, 844, true,
                                  Submit("f.ALIAS.value = 'Zo\\u00eb';\n"
                                         "f.EMAIL.value = 'ann@example.com';\n"
                                         "f.PASSWORD.value = 'p+w%=x';\n"
                                         "f.REALNAME.value = 'Ann Smith';\n"
                                         "f.ADDRESS.value = '1 Main Street, Apartment 22, Springfield, on the hill "
                                         "by the old mill';\n"
                                         "f.PHONE.value = '555 12 34';"),
                                  Shot("theme-fallback.png")}});
    ASSERT_EQ(reg.size(), 1u);
    auto r = Facts(reg[0]);
    // The type was read before fill ran, so it shows the field as the page wrote it.
    EXPECT_EQ(r["password"], "password");
    EXPECT_EQ(r["panel"], "If no mail window opened, paste this into a new message to auctions@example.com");
    EXPECT_EQ(r["copy"], "Copy");
    EXPECT_EQ(r["visible"], "true");
    EXPECT_EQ(r["fits"], "true");
    // An unchanged address means the click left the visitor on the form page.
    EXPECT_EQ(r["at"], "file://" + (s.path() / "HTML/register.htm").string());
    // Percent-decoded, the body starts "GAVLIN=REGISTER&" and a CRLF: the script's readable
    // one-field-per-line form.
    ASSERT_EQ(r["href"].rfind("mailto:auctions@example.com?subject=Registration&body=GAVLIN%3DREGISTER%26%0D%0A", 0),
              0u)
        << r["href"];
    servers.deliver(mailbox, MessageFrom(r["href"]));
    retrieve();
    const auto users = ReadAllRecords<UserRecord>(RecordPath<UserRecord>(s.path()));
    // Bob, added by Populate, plus the new registration.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(Trim(users[1].Alias), "Zo\xEB");
    EXPECT_EQ(Trim(users[1].Email), "ann@example.com");
    // The '+', '%' and '=' in the password survive the script's escaping, the mailto: decoding and
    // the examination.
    EXPECT_EQ(Trim(users[1].Password), "p+w%=x");
    EXPECT_EQ(Trim(users[1].RealName), "Ann Smith");
    EXPECT_EQ(Trim(users[1].Address), "1 Main Street, Apartment 22, Springfield, on the hill by the old mill");
    EXPECT_EQ(Trim(users[1].Phone), "555 12 34");
    EXPECT_EQ(users[1].Validated, "Y");

    // She offers an item: the selections, and a description over two lines.
    const auto offer =
        RunBrowser({{s.path() / "HTML/inform.htm", 390, 844, true,
                     Submit("f.EMAIL.value = 'ann@example.com';\n"
                            "f.PASSWORD.value = 'p+w%=x';\n"
                            "f.CATEGORY.selectedIndex = 0;\n"
                            "f.ITEMNAME.value = 'Brass lamp';\n"
                            "f.DESCRIPTION.value = 'Works well.\\nCollection only, 50% off = a bargain';\n"
                            "f.MINBID.value = '15';\n"
                            "f.ENDMONTH.value = '07'; f.ENDDAY.value = '31'; f.ENDTIME.value = '18';\n"
                            "f.ENDYEAR.value = '2031';"),
                     ""}});
    ASSERT_EQ(offer.size(), 1u);
    servers.deliver(mailbox, MessageFrom(Facts(offer[0])["href"]));
    retrieve();
    auto items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(s.path()));
    // The clock, the map and the new item.
    ASSERT_EQ(items.size(), 3u);
    // Option 0 of the category list must be Antiques, the first category added.
    EXPECT_EQ(Trim(items[2].Category), "Antiques");
    EXPECT_EQ(Trim(items[2].ItemName), "Brass lamp");
    // The expectation requires the typed line break to be stored as two spaces.
    EXPECT_EQ(Trim(items[2].Description), "Works well.  Collection only, 50% off = a bargain");
    EXPECT_EQ(Trim(items[2].SellerAlias), "Zo\xEB");
    // Concatenated in month, day, year, hour order: "07" + "31" + "2031" + "18" gives
    // "0731203118".
    EXPECT_EQ(items[2].EndMonth + items[2].EndDay + items[2].EndYear + items[2].EndHour, "0731203118");
    EXPECT_EQ(Trim(items[2].MinBid), "15");

    // With scripts off the form is a plain mailto: form, and the page still fits.
    const auto off =
        RunBrowser({{s.path() / "HTML/register.htm", 390, 844, true, Submit("f.ALIAS.value = 'x';"), "", true}});
    ASSERT_EQ(off.size(), 1u);
    auto o = Facts(off[0]);
    // The look writes password fields as such, so they hide what is typed without scripts too.
    EXPECT_EQ(o["password"], "password");
    // With scripts off, no fallback panel appears, so every panel fact is empty.
    EXPECT_EQ(o["panel"], "");
    EXPECT_EQ(o["fits"], "true");

    // The new user bids on the clock from a desktop.
    const auto bid = RunBrowser({{s.path() / "HTML/abcdefgh.htm", 1280, 900, false,
                                  Submit("f.EMAIL.value = 'ann@example.com';\n"
                                         "f.PASSWORD.value = 'P+W%=X';\n"
                                         "f.ITEMBID.value = '30.5';"),
                                  ""}});
    ASSERT_EQ(bid.size(), 1u);
    auto b = Facts(bid[0]);
    EXPECT_EQ(b["panel"], "If no mail window opened, paste this into a new message to auctions@example.com");
    servers.deliver(mailbox, MessageFrom(b["href"]));
    retrieve();
    items = ReadAllRecords<AuctionRecord>(RecordPath<AuctionRecord>(s.path()));
    ASSERT_EQ(items.size(), 3u);
    // The bid gives the password in capitals, yet the bid must still be stored, so the password
    // check ignores letter case.
    EXPECT_EQ(Trim(items[0].HighPrice), "30.5");
    EXPECT_EQ(Trim(items[0].HighBidder), "ann@example.com");
    // Bob's earlier 25 becomes the last price.
    EXPECT_EQ(Trim(items[0].LastPrice), "25");
}

namespace {

// What a visitor with a screen reader, weak eyes or a zoomed browser meets:
// fields without a label, the language, the weakest text contrast, the
// heading levels in order, sideways scrolling, the name, the way back and
// the time left.
const char* const kAccessibility = R"((function () {
  function rgba(s) { var m = s.match(/[\d.]+/g) || [0, 0, 0, 0]; return m.map(Number).concat([1]).slice(0, 4); }
  function over(top, under) {
    var a = top[3];
    return [0, 1, 2].map(function (i) { return top[i] * a + under[i] * (1 - a); }).concat([1]);
  }
  function background(e) {
    var layers = [];
    for (; e; e = e.parentElement) layers.push(rgba(getComputedStyle(e).backgroundColor));
    var c = [255, 255, 255, 1];
    for (var i = layers.length - 1; i >= 0; i--) if (layers[i][3] > 0) c = over(layers[i], c);
    return c;
  }
  function lum(c) {
    var v = [0, 1, 2].map(function (i) { var x = c[i] / 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4); });
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  }
  var min = 99, where = '', w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (w.nextNode()) {
    var t = w.currentNode, e = t.parentElement;
    if (!/\S/.test(t.nodeValue) || e.closest('script,style') || !e.getClientRects().length) continue;
    var bg = background(e), fg = over(rgba(getComputedStyle(e).color), bg);
    var a = lum(fg), b = lum(bg), ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < min) { min = ratio; where = e.tagName + ' ' + t.nodeValue.trim().slice(0, 30); }
  }
  var fields = document.querySelectorAll('input,select,textarea'), unlabelled = [];
  for (var i = 0; i < fields.length; i++) {
    var f = fields[i];
    if (/^(hidden|submit|button)$/.test(f.type)) continue;
    if (!f.labels || !f.labels.length || !/\S/.test(f.labels[0].textContent)) unlabelled.push(f.name);
  }
  var levels = [].map.call(document.querySelectorAll('h1,h2,h3,h4,h5,h6'), function (h) { return +h.tagName[1]; });
  var ordered = levels.length > 0 && levels[0] === 1;
  for (var k = 1; k < levels.length; k++) if (levels[k] > levels[k - 1] + 1) ordered = false;
  var left = document.querySelector('.gv-left');
  var links = [].map.call(document.querySelectorAll('a[href]'), function (a) { return a.getAttribute('href'); });
  return ['unlabelled=' + unlabelled.join(' '), 'lang=' + document.documentElement.lang,
          'contrast=' + min.toFixed(2), 'weakest=' + where, 'headings=' + levels.join(','), 'ordered=' + ordered,
          'fits=' + (document.documentElement.scrollWidth <= innerWidth), 'title=' + document.title,
          'h1=' + (document.querySelector('h1') ? document.querySelector('h1').textContent : ''),
          'site=' + (document.querySelector('.gv-site,.gv-top h1') ? document.querySelector('.gv-site,.gv-top h1').textContent : ''),
          'links=' + links.join(' '), 'left=' + (left && !left.hidden ? left.textContent : ''),
          'ends=' + (document.querySelector('time') ? document.querySelector('time').textContent : '')].join('\n');
})())";

}  // namespace

TEST_F(ThemeBrowser, EveryPageKindIsLabelledReadableInOrderAndFitsAtTwiceTheZoom) {
    Site s;
    Populate(s);
    // Setting its end year two years ahead keeps this item open, so its page can show a time left.
    AuctionRecord soon = Item("soonsoon.htm", "Antiques", "Brass lamp");
    const LocalTime now = Now();
    soon.EndYear = std::to_string(now.year + 2);
    s.add(soon);
    InstallTheme(s.path(), false);
    Settings settings = Settings::Load(s.path());
    settings.set("site", "name", "Riverside Club Auctions");
    // This zone is where the "CET" that the end-time check expects comes from.
    settings.set("site", "time-zone", "Europe/Berlin");
    settings.save(s.path());
    RecordingProgress p;
    RecordingMessenger m;
    ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);

    struct Size {
        int width, height;
        bool mobile;
        const char* what;
    };
    // 200% zoom halves the CSS pixels a window has.
    const Size sizes[] = {{390, 844, true, "phone"},
                          {1280, 900, false, "desktop"},
                          {195, 422, true, "phone at 200%"},
                          {640, 450, false, "desktop at 200%"}};
    const char* pages[] = {"index.html", "gavlin.htm", "cat1.htm", "soonsoon.htm", "register.htm", "inform.htm"};
    const char* shots[] = {"pages-phone-menu.png",     "",
                           "pages-phone-category.png", "pages-phone-item.png",
                           "pages-phone-register.png", "pages-phone-sell.png"};
    std::vector<Job> jobs;
    // Jobs are laid out size by size, six pages each, which is how the checking loop recovers the
    // size as j / 6 and the page as j % 6.
    for (const Size& z : sizes)
        for (std::size_t i = 0; i < std::size(pages); ++i)
            jobs.push_back({s.path() / "HTML" / pages[i], z.width, z.height, z.mobile, kAccessibility,
                            z.width == 390 && *shots[i] ? Shot(shots[i]) : ""});
    // A final job loads the item page with its scripts off; the loop below skips it and the last
    // checks read it.
    jobs.push_back({s.path() / "HTML/soonsoon.htm", 390, 844, true, kAccessibility, "", true});
    const auto results = RunBrowser(jobs);
    ASSERT_EQ(results.size(), jobs.size());
    for (std::size_t j = 0; j + 1 < jobs.size(); ++j) {
        const Size& z = sizes[j / std::size(pages)];
        const std::string page = pages[j % std::size(pages)];
        SCOPED_TRACE(page + " on a " + z.what);
        auto f = Facts(results[j]);
        EXPECT_EQ(f["unlabelled"], "");
        EXPECT_EQ(f["lang"], "en");
        // The script's contrast is the luminance ratio (lighter + 0.05) / (darker + 0.05), taken
        // over every visible text against its blended backgrounds.
        EXPECT_GE(std::stod(f["contrast"]), 4.5) << f["weakest"];
        // True only when the first heading is an h1 and no heading goes more than one level deeper
        // than the one before it. For example, 1,2,3,2 passes and 1,3 fails.
        EXPECT_EQ(f["ordered"], "true") << f["headings"];
        EXPECT_EQ(f["fits"], "true");
        EXPECT_NE(f["title"].find("Riverside Club Auctions"), std::string::npos) << f["title"];
        EXPECT_EQ(f["site"], "Riverside Club Auctions");
        if (page == "cat1.htm") {
            EXPECT_EQ(f["h1"], "Antiques");
            EXPECT_EQ(f["title"], "Antiques - Riverside Club Auctions");
        }
        if (page == "soonsoon.htm") {
            EXPECT_EQ(f["h1"], "Brass lamp");
            // Padding both sides with spaces matches whole hrefs, so a longer href such as
            // xcat1.htm would not count.
            EXPECT_NE((" " + f["links"] + " ").find(" cat1.htm "), std::string::npos) << f["links"];
            EXPECT_NE((" " + f["links"] + " ").find(" gavlin.htm "), std::string::npos) << f["links"];
            // One or more days, optionally followed by hours, in singular or plural.
            EXPECT_TRUE(std::regex_match(f["left"], std::regex("Time left: [0-9]+ days( [0-9]+ hours?)?")))
                << f["left"];
            // Any weekday, with the date, hour and zone fixed by the item's end and the site's
            // time zone.
            EXPECT_TRUE(std::regex_match(f["ends"], std::regex("[A-Za-z]+day, January 05, [0-9]{4} at 2 PM CET")))
                << f["ends"];
        }
    }
    // Without scripts the end time stands alone.
    auto off = Facts(results.back());
    // Without scripts the time-left line is missing or hidden, so the left fact is empty.
    EXPECT_EQ(off["left"], "");
    // Only the hour and zone are checked here, since the rest of the date line is already matched
    // in full for the scripted jobs.
    EXPECT_NE(off["ends"].find(" at 2 PM CET"), std::string::npos);
}
