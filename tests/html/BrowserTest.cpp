// Renders generated pages in headless Chromium and reads back what its DOM
// holds: the forms as the browser would submit them, the selection lists,
// links, and whether visitors' values stayed text.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"
#include "html/Theme.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// Browser tests skip themselves when no file exists at this path (see Browser::SetUp); DumpDom
// runs the same path through the shell.
const char* const kChromium = "/usr/bin/chromium";

// Appended to a copy of a page: describes the DOM in lines, percent-encoded
// so that the DOM dump carries it unchanged.
const char* const kProbe = R"(<script>
(function () {
  var out = [];
  document.querySelectorAll('form').forEach(function (f, i) {
    var pairs = [];
    new FormData(f).forEach(function (v, k) { pairs.push(k + '=' + v); });
    out.push('FORM name=' + f.getAttribute('name') + ' method=' + f.getAttribute('method') +
             ' action=' + f.getAttribute('action') + ' | ' + pairs.join('&'));
  });
  document.querySelectorAll('select').forEach(function (s) {
    out.push('SELECT ' + s.name + ': ' + Array.from(s.options).map(function (o) {
      return o.value + (o.selected ? '*' : ''); }).join('|'));
  });
  document.querySelectorAll('a[href]').forEach(function (a) {
    out.push('A ' + a.getAttribute('href') + ' ' + a.textContent + ' ' + a.childElementCount);
  });
  document.querySelectorAll('h1').forEach(function (h) { out.push('H1 ' + h.textContent + ' ' + h.querySelectorAll('*').length); });
  document.querySelectorAll('img').forEach(function (i) { out.push('IMG ' + i.getAttribute('src') + ' ' + i.attributes.length); });
  out.push('SCRIPTS ' + document.scripts.length);
  var pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = encodeURIComponent(out.join('\n'));
  document.body.appendChild(pre);
})();
</script>)";

// Loads a file in a fresh headless Chromium; returns the DOM after its scripts ran.
std::string DumpDom(const std::filesystem::path& file) {
    // Each load gets a fresh, empty Chromium profile in its own temporary folder, so no state from
    // an earlier render carries into this one.
    TempDir profile;
    // --virtual-time-budget lets the page's scripts, the probe included, run before --dump-dom
    // prints the serialised DOM on standard output. The file URL is quoted for the shell, and
    // Chromium's messages on standard error are dropped.
    std::string cmd = std::string(kChromium) +
                      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --user-data-dir=" +
                      profile.path().string() + " --virtual-time-budget=3000 --dump-dom 'file://" + file.string() +
                      "' 2>/dev/null";
    std::string dom;
    // If the command cannot be started, the result stays empty, and Render then reports a missing
    // probe.
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) dom.append(buf, n);
        ::pclose(f);
    }
    return dom;
}

// The probe's lines for one page, as Chromium saw it.
std::vector<std::string> Render(const Site& s, const std::string& page) {
    // The probe copy sits next to the page in HTML, so relative links and images resolve as they
    // would for the page itself; the page file is left untouched.
    std::string probeName = "probe-" + page;
    s.dir.write("HTML/" + probeName, s.page(page) + kProbe);
    std::string dom = DumpDom(s.path() / "HTML" / probeName);
    // The probe's output is percent-encoded, so it holds no '<', and the first '</pre>' after its
    // opening tag ends it.
    std::size_t start = dom.find("<pre id=\"probe\">");
    std::size_t end = dom.find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no probe output for " << page << ":\n" << dom.substr(0, 2000);
        return {};
    }
    // Skip the 16 characters of '<pre id="probe">'.
    start += 16;
    std::vector<std::string> lines;
    // Undo encodeURIComponent, then split the probe's newline-joined lines back into one entry
    // each.
    std::istringstream in(PercentDecode(dom.substr(start, end - start)));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The form sink of form_sink.py, run with the system's Python on 127.0.0.1.
class FormSink {
public:
    // Starts form_sink.py with its standard output on a pipe and takes the port from the first
    // line the script writes. On any failure port() stays 0, which the tests check with ASSERT_GT
    // before they use the sink.
    explicit FormSink(std::filesystem::path out) : out_(std::move(out)) {
        const char* source = std::getenv("GAVLIN_SOURCE_DIR");
        // Without GAVLIN_SOURCE_DIR, the script is looked for under the current directory.
        std::string script = std::string(source ? source : ".") + "/tests/html/form_sink.py";
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The child needs only the write end, as its standard output, so the read end is closed in
        // it.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string outPath = out_.string();
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), outPath.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has closed its write end, so if the child never starts or exits before
        // writing, read returns 0 instead of blocking.
        char buf[16] = {};
        std::size_t got = 0;
        // Reads one byte at a time, up to a newline or 15 bytes, which leaves the buffer
        // zero-terminated for atoi; if no digits are read, the port is 0.
        while (got < sizeof buf - 1) {
            ssize_t r = ::read(fds[0], buf + got, 1);
            if (r <= 0 || buf[got] == '\n') break;
            ++got;
        }
        ::close(fds[0]);
        port_ = std::atoi(buf);
    }
    ~FormSink() {
        // pid_ is -1 when spawning failed; otherwise the child is stopped and reaped, so no
        // process outlives the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    // Returns whatever the sink has written to its output file so far; a missing file gives an
    // empty string.
    std::string received() const {
        std::ifstream f(out_, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path out_;
    pid_t pid_ = -1;
    int port_ = 0;
};

class Browser : public testing::Test {
protected:
    // On a machine without Chromium, every browser test is skipped rather than failed.
    void SetUp() override {
        if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    }
};

// Two sites: one without any template files, one with all of them.
void Populate(const Site& s, bool templates) {
    // With templates, every header file gets the same text and every footer file the same text;
    // the header has no closing tags, and the footer ends in CR LF.
    if (templates) {
        const char* head = "<HTML><HEAD><TITLE>Auctions</TITLE></HEAD>\n<BODY bgcolor=white>\n<h2>Our site</h2>";
        const char* foot = "<p>Thanks</p>\r\n</BODY></HTML>\r\n";
        for (const char* name : {"mainhead.htm", "reghead.htm", "itemhead.htm", "cathead.htm"}) s.dir.write(name, head);
        for (const char* name : {"mainfoot.htm", "regfoot.htm", "itemfoot.htm", "catfoot.htm"}) s.dir.write(name, foot);
    }
    // The leading space in ' Antiques' and the '&' in 'Books & Maps' check that names are trimmed
    // and that an ampersand survives as text in links and options.
    s.add(Category(" Antiques", "cathead.htm", "catfoot.htm", "<i>Sponsor</i>"));
    s.add(Category("Books & Maps", "cathead.htm", "catfoot.htm"));
    // HighPrice 25 makes the bid form offer 26, as the expectations below show.
    AuctionRecord a = Item("abcdefgh.htm", "Antiques", "Clock");
    a.HighPrice = "25";
    a.HighBidder = "ann@example.com";
    a.HighDate = "12-05-1998";
    a.HighTime = "13";
    // The category 'antiques' differs from ' Antiques' in case, yet the item is listed on cat1.htm
    // below. Its name, image URL and description each try to break out of text or out of an
    // attribute.
    AuctionRecord hostile = Item("hostilea.htm", "antiques", "<script>alert(1)</script>");
    hostile.ImageURL = "x\" onerror=\"alert(2)";
    hostile.Description = "<img src=x onerror=alert(3)>";
    s.add(a);
    s.add(hostile);
    s.add(User("Ann", "ann@example.com"));
}

// Returns the probe lines that begin with prefix, in probe order.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

}  // namespace

TEST_F(Browser, FormsAndPagesAsChromiumReadsThem) {
    // The same expectations must hold whether or not the site has template files.
    for (bool templates : {false, true}) {
        SCOPED_TRACE(templates ? "with templates" : "without templates");
        Site s;
        Populate(s, templates);
        RecordingProgress p;
        RecordingMessenger m;
        ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);

        auto item = Render(s, "abcdefgh.htm");
        // The first form has no name, method or action and sends nothing. The bid form's name is
        // read back with a trailing space, hence the two spaces before 'method'.
        EXPECT_EQ(Matching(item, "FORM"),
                  (std::vector<std::string>{"FORM name=null method=null action=null | ",
                                            "FORM name=mailto  method=post action=mailto:auctions@example.com | "
                                            "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=&PASSWORD=&ITEMBID=26"}));
        EXPECT_EQ(Matching(item, "A "), std::vector<std::string>{"A register.htm REGISTERED 0"});
        // The only script is the probe's own, so the page itself carries none.
        EXPECT_EQ(Matching(item, "SCRIPTS"), std::vector<std::string>{"SCRIPTS 1"});

        auto hostile = Render(s, "hostilea.htm");
        // The item name arrives as text: there is one element inside the h1, and the script count
        // stays 1.
        EXPECT_EQ(Matching(hostile, "H1"), std::vector<std::string>{"H1 <script>alert(1)</script> 1"});
        // The image has a single attribute, its src holding the whole URL, so no onerror attribute
        // was made.
        EXPECT_EQ(Matching(hostile, "IMG"), std::vector<std::string>{"IMG x\" onerror=\"alert(2) 1"});
        EXPECT_EQ(Matching(hostile, "SCRIPTS"), std::vector<std::string>{"SCRIPTS 1"});
        EXPECT_EQ(Matching(hostile, "FORM name=mailto").size(), 1u);
        EXPECT_NE(Matching(hostile, "FORM name=mailto")[0].find("IDENTIFICATION=hostilea.htm&"), std::string::npos);
        // With no bids and MinBid 10, the form offers a bid of 11.
        EXPECT_NE(Matching(hostile, "FORM name=mailto")[0].find("ITEMBID=11"), std::string::npos);

        auto category = Render(s, "cat1.htm");
        // Both items are listed on cat1.htm in record order, followed by the return link to the
        // main menu.
        EXPECT_EQ(Matching(category, "A "),
                  (std::vector<std::string>{"A abcdefgh.htm Clock 0", "A hostilea.htm <script>alert(1)</script> 0",
                                            "A gavlin.htm Return to Main Menu 0"}));
        EXPECT_EQ(Matching(category, "SCRIPTS"), std::vector<std::string>{"SCRIPTS 1"});

        auto menu = Render(s, "gavlin.htm");
        // Category links are numbered by record position and show the trimmed names.
        EXPECT_EQ(Matching(menu, "A "),
                  (std::vector<std::string>{"A cat1.htm Antiques 0", "A cat2.htm Books & Maps 0",
                                            "A register.htm Register 0", "A inform.htm Sell an Item 0"}));

        auto reg = Render(s, "register.htm");
        EXPECT_EQ(Matching(reg, "FORM"),
                  std::vector<std::string>{"FORM name=mailto method=post action=mailto:auctions@example.com | "
                                           "GAVLIN=REGISTER&ALIAS=&EMAIL=&PASSWORD=&REALNAME=&ADDRESS=&CITY=&"
                                           "STATE=&ZIP=&COUNTRY=&PHONE="});

        auto inform = Render(s, "inform.htm");
        EXPECT_EQ(Matching(inform, "FORM"),
                  std::vector<std::string>{"FORM name=mailto method=post action=mailto:auctions@example.com | "
                                           "GAVLIN=NEWAUCTION&EMAIL=&PASSWORD=&CATEGORY=Antiques&ITEMNAME=&"
                                           "IMAGEURL=&DESCRIPTION=&MINBID=&ENDMONTH=01&ENDDAY=01&ENDYEAR=&ENDTIME=00"});
        // Each list has its first option selected by default; the loops add the rest with two
        // digits, e.g. d = 2 gives '|02' and d = 10 gives '|10'.
        std::string days = "SELECT ENDDAY: 01*", hours = "SELECT ENDTIME: 00*";
        for (int d = 2; d <= 31; ++d) days += "|" + std::string(d < 10 ? "0" : "") + std::to_string(d);
        for (int h = 1; h <= 23; ++h) hours += "|" + std::string(h < 10 ? "0" : "") + std::to_string(h);
        EXPECT_EQ(Matching(inform, "SELECT"),
                  (std::vector<std::string>{"SELECT CATEGORY: Antiques*|Books & Maps",
                                            "SELECT ENDMONTH: 01*|02|03|04|05|06|07|08|09|10|11|12", days, hours}));
    }
}

// What a visitor's browser really sends from the bid form: the copy of the
// page points the form at a local sink, fills it in and submits it.
TEST_F(Browser, BidFormPostsItsFields) {
    // The sink is a Python script, so this test also needs python3.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    Site s;
    Populate(s, false);
    RecordingProgress p;
    RecordingMessenger m;
    // Only the item pages are needed here.
    ASSERT_EQ(MakeItemPages(s.path(), p, m), PageResult::Finished);
    FormSink sink(s.path() / "posted.txt");
    ASSERT_GT(sink.port(), 0);
    // document.forms[1] is the mailto bid form, the second form on the item page as the first test
    // shows. The action is pointed at the sink and the enctype set to URL encoding. A password
    // with a space, '&' and '=' checks that they are sent as '+', '%26' and '%3D'.
    std::string submit =
        "<script>var f = document.forms[1];\n"
        "f.action = 'http://127.0.0.1:" +
        std::to_string(sink.port()) +
        "/';\n"
        "f.enctype = 'application/x-www-form-urlencoded';\n"
        "f.EMAIL.value = 'ann@example.com';\n"
        "f.PASSWORD.value = 'p w&=';\n"
        "f.submit();</script>";
    s.dir.write("HTML/submit.htm", s.page("abcdefgh.htm") + submit);
    // The DOM is not needed; loading the page runs the script that submits the form.
    DumpDom(s.path() / "HTML/submit.htm");
    // The sink's line is the content type, a space and the body, ended by a newline.
    EXPECT_EQ(sink.received(),
              "application/x-www-form-urlencoded "
              "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=ann%40example.com&PASSWORD=p+w%26%3D&ITEMBID=26\n");
}

// The forms of a site with the modern look send what the plain forms send:
// each form is filled in alike on both sites and really submitted to the
// local sink, and the bodies, which the examination reads, are the same.
TEST_F(Browser, FormsWithTheLookPostTheSameFieldsAsThePlainForms) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    struct Form {
        const char* page;
        const char* fill;
    };
    // Each fill runs as JavaScript on the chosen form f. On inform.htm, CATEGORY index 1 is 'Books
    // & Maps', ENDMONTH index 6 is '07', ENDDAY index 30 is '31' and ENDTIME index 18 is '18', as
    // the expected bodies show. The description's line break is sent as CR LF, '%0D%0A'.
    const Form forms[] = {
        {"register.htm",
         "f.ALIAS.value = 'Ann & co'; f.EMAIL.value = 'ann@example.com'; f.PASSWORD.value = 'p w&=';"
         "f.REALNAME.value = 'Ann Smith'; f.ADDRESS.value = '1 Main St'; f.CITY.value = 'Springfield';"
         "f.STATE.value = 'IL'; f.ZIP.value = '62701'; f.COUNTRY.value = 'USA'; f.PHONE.value = '555 12 34';"},
        {"inform.htm",
         "f.EMAIL.value = 'ann@example.com'; f.PASSWORD.value = 'pw'; f.CATEGORY.selectedIndex = 1;"
         "f.ITEMNAME.value = 'Brass lamp'; f.IMAGEURL.value = 'lamp.png';"
         "f.DESCRIPTION.value = 'Works well.\\nCollection only, 50% off'; f.MINBID.value = '15.50';"
         "f.ENDMONTH.selectedIndex = 6; f.ENDDAY.selectedIndex = 30; f.ENDYEAR.value = '2031';"
         "f.ENDTIME.selectedIndex = 18;"},
        {"abcdefgh.htm", "f.EMAIL.value = 'ann@example.com'; f.PASSWORD.value = 'p w&=';"},
    };
    // bodies[0] gathers the plain site's posts and bodies[1] the themed site's, one per form in
    // order.
    std::vector<std::string> bodies[2];
    for (int look = 0; look < 2; ++look) {
        Site s;
        Populate(s, false);
        // Only the second pass installs the theme, and it does so before the pages are made, so
        // the two sites differ only in their look.
        if (look) InstallTheme(s.path(), false);
        RecordingProgress p;
        RecordingMessenger m;
        ASSERT_EQ(RunPageCommand(PageCommand::All, s.path(), p, m), PageResult::Finished);
        for (const Form& form : forms) {
            // Each form posts to a sink with its own output file, so one body cannot mix with
            // another.
            FormSink sink(s.path() / ("posted-" + std::string(form.page)));
            ASSERT_GT(sink.port(), 0);
            // The form is found by its mailto action, not by index, so the same script picks it on
            // both sites.
            const std::string submit =
                "<script>var f = [].filter.call(document.forms, function (f) { return /^mailto:/i.test("
                "f.getAttribute('action') || ''); })[0];\n"
                "f.action = 'http://127.0.0.1:" +
                std::to_string(sink.port()) + "/';\nf.enctype = 'application/x-www-form-urlencoded';\n" + form.fill +
                "\nf.submit();</script>";
            s.dir.write("HTML/submit.htm", s.page(form.page) + submit);
            DumpDom(s.path() / "HTML/submit.htm");
            bodies[look].push_back(sink.received());
        }
    }
    // The themed bodies must first equal the plain ones; the literal list then pins the plain
    // ones.
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(
        bodies[0],
        (std::vector<std::string>{
            "application/x-www-form-urlencoded GAVLIN=REGISTER&ALIAS=Ann+%26+co&EMAIL=ann%40example.com&"
            "PASSWORD=p+w%26%3D&REALNAME=Ann+Smith&ADDRESS=1+Main+St&CITY=Springfield&STATE=IL&ZIP=62701&"
            "COUNTRY=USA&PHONE=555+12+34\n",
            "application/x-www-form-urlencoded GAVLIN=NEWAUCTION&EMAIL=ann%40example.com&PASSWORD=pw&"
            "CATEGORY=Books+%26+Maps&ITEMNAME=Brass+lamp&IMAGEURL=lamp.png&DESCRIPTION=Works+well.%0D%0A"
            "Collection+only%2C+50%25+off&MINBID=15.50&ENDMONTH=07&ENDDAY=31&ENDYEAR=2031&ENDTIME=18\n",
            "application/x-www-form-urlencoded "
            "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=ann%40example.com&PASSWORD=p+w%26%3D&ITEMBID=26\n"}));
}
