/*
 * Builds the eight header and footer template texts of the modern look, once, and installs them in
 * the application directory. Installing writes the files first, then sets the configuration's six
 * template names through the settings model, then points every category record at the category
 * pair. ThemeInUse, CategoryTemplatesOf and PagesWithoutTheme read back what installing left,
 * comparing each file's content with the built text byte for byte. PagesWithoutTheme uses that
 * comparison to list the pages that still lack the look. ThemeHeader and ThemeFooter hand out the
 * same texts so that pages can be written directly while the look is in use.
 */
#include "html/Theme.h"

#include <fstream>
#include <set>
#include <unordered_map>

#include "html/PageCommon.h"
#include "html/PageGenerators.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "store/Records.h"
#include "store/SettingsModel.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Plain ASCII, so the bytes are the same in ISO-8859-1. The generated markup
// carries no classes, so the rules select by the attributes the generators
// write: width=600 and border=0 are the item page's layout tables, border=8
// the two form tables.
const char* const kStyle = R"gv(<style>
*,*::before,*::after{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:980px;padding:12px;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif;color:#1f2328;background:#f6f7f9;overflow-wrap:anywhere}
font{font-size:inherit!important}
h1{font-size:1.75em;line-height:1.25;margin:.4em 0}
h2{font-size:1.5em;line-height:1.25;margin:.4em 0}
h3{font-size:1.25em;margin:.4em 0}
a{color:#0b57d0}
img{max-width:100%;height:auto}
table{width:100%!important;max-width:100%;border-collapse:collapse;margin:0 auto 16px;background:#fff}
td{padding:8px 12px;border:1px solid #d0d7de;vertical-align:top;text-align:left}
table[border="0"],table[border="0"]>tbody>tr>td{border:0;background:transparent}
table[border="8"]{border:1px solid #d0d7de;border-radius:8px}
li{list-style:none;margin:.5em 0}
input,select,textarea,button{font:inherit;font-size:16px;font-weight:normal}
input[type="text"],input[type="password"],input:not([type]),select,textarea{display:block;width:100%;max-width:100%;padding:10px;margin:4px 0 14px;border:1px solid #8c959f;border-radius:6px;background:#fff;color:inherit}
select{width:auto;min-width:6em}
textarea{min-height:8em}
input[type="submit"],input[type="button"],button{min-height:44px;padding:10px 22px;margin:6px 0;border:1px solid #0b57d0;border-radius:6px;background:#0b57d0;color:#fff;cursor:pointer}
input[type="button"],.gv-sent button{background:#fff;color:#0b57d0}
.gv-sent{margin:16px 0;padding:14px;border:2px solid #0b57d0;border-radius:8px;background:#eef4ff;text-align:left}
.gv-sent p{margin:0 0 8px}
.gv-sent textarea{font-family:ui-monospace,Menlo,Consolas,monospace;min-height:10em}
@media (max-width:700px){
body{padding:8px}
table[width="600"]>tbody>tr>td,table[border="0"]>tbody>tr>td,table[border="8"]>tbody>tr>td{display:block;width:100%!important;padding:6px 4px}
td{padding:6px}
}
</style>)gv";

// Turns the mailto: forms into readable messages. The examination joins a
// message's lines with nothing between them and reads a value up to the next
// "&", decoding "%XX" and "+"; so every line is NAME=value&, and "%", "&",
// "+", "=", line breaks and what is not plain ASCII are written as the
// browser's own form encoding of an ISO-8859-1 page writes them. A line
// longer than a mail program might wrap at a blank gets "+" for its blanks.
// Without scripts, or in a browser too old for them, the form posts as it
// always did.
const char* const kScript = R"gv(<script>
(function () {
  var d = document, hex = '0123456789ABCDEF';
  if (!d.querySelector || !d.addEventListener || !window.encodeURIComponent) return;
  function enc(v, blanks) {
    v = String(v).replace(/\r\n|\r|\n/g, '\r\n');
    var out = '';
    for (var i = 0; i < v.length; i++) {
      var c = v.charCodeAt(i), ch = v.charAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < v.length) {
        c = (c - 0xD800) * 0x400 + (v.charCodeAt(i + 1) - 0xDC00) + 0x10000;
        i++;
      }
      if (c === 32) out += blanks ? ' ' : '+';
      else if (c > 32 && c < 127 && '%&+='.indexOf(ch) < 0) out += ch;
      else if (c < 256) out += '%' + hex.charAt(c >> 4) + hex.charAt(c & 15);
      else out += '%26%23' + c + '%3B';
    }
    return out;
  }
  function fields(f) {
    var list = [], els = f.elements;
    for (var i = 0; i < els.length; i++) {
      var e = els[i], t = (e.type || '').toLowerCase();
      if (!e.name || e.disabled || /^(submit|button|reset|image|file)$/.test(t)) continue;
      if ((t === 'checkbox' || t === 'radio') && !e.checked) continue;
      if (e.options && e.tagName === 'SELECT') {
        for (var j = 0; j < e.options.length; j++)
          if (e.options[j].selected) list.push([e.name, e.options[j].value]);
      } else list.push([e.name, e.value]);
    }
    return list;
  }
  function text(s) { return d.createTextNode(s); }
  function show(f, address, body, url, count) {
    if (f.gvPanel && f.gvPanel.parentNode) f.gvPanel.parentNode.removeChild(f.gvPanel);
    var p = d.createElement('div'), say = d.createElement('p'), a = d.createElement('a');
    var box = d.createElement('textarea'), copy = d.createElement('button');
    p.className = 'gv-sent';
    p.id = 'gv-sent';
    p.setAttribute('role', 'status');
    a.href = url;
    a.appendChild(text(address));
    say.appendChild(text('If no mail window opened, paste this into a new message to '));
    say.appendChild(a);
    box.readOnly = true;
    box.rows = Math.min(count + 1, 14);
    box.value = body;
    copy.type = 'button';
    copy.appendChild(text('Copy'));
    copy.onclick = function () {
      function done() { copy.firstChild.nodeValue = 'Copied'; }
      function old() {
        box.focus();
        box.select();
        try { if (d.execCommand('copy')) done(); } catch (x) {}
      }
      if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(box.value).then(done, old);
      else old();
    };
    p.appendChild(say);
    p.appendChild(box);
    p.appendChild(copy);
    f.parentNode.insertBefore(p, f.nextSibling);
    f.gvPanel = p;
    if (p.scrollIntoView) p.scrollIntoView();
  }
  function build(f, address) {
    var list = fields(f), lines = [], kind = '';
    for (var i = 0; i < list.length; i++) {
      var name = enc(list[i][0], true), line = name + '=' + enc(list[i][1], true) + '&';
      if (line.length > 72) line = name + '=' + enc(list[i][1], false) + '&';
      if (list[i][0] === 'GAVLIN') kind = list[i][1];
      lines.push(line);
    }
    var body = lines.join('\r\n');
    var subject = {REGISTER: 'Registration', NEWAUCTION: 'New auction item', NEWBID: 'Bid'}[kind] || 'Form';
    return {body: body, count: lines.length,
            url: 'mailto:' + address + '?subject=' + encodeURIComponent(subject) + '&body=' + encodeURIComponent(body)};
  }
  function send(f, ev) {
    var m = /^\s*mailto:([^?]*)/i.exec(f.getAttribute('action') || ''), address, mail;
    if (!m) return;
    try {
      address = m[1].replace(/^\s+|\s+$/g, '');
      mail = build(f, address);
    } catch (x) {
      return;  // the form posts as it always did
    }
    ev.preventDefault();
    try { show(f, address, mail.body, mail.url, mail.count); } catch (x) {}
    window.location.href = mail.url;
  }
  for (var i = 0; i < d.forms.length; i++) (function (f) {
    if (!/^\s*mailto:/i.test(f.getAttribute('action') || '')) return;
    var inputs = f.getElementsByTagName('input');
    for (var k = 0; k < inputs.length; k++)
      if (inputs[k].name === 'PASSWORD' && inputs[k].type === 'text') {
        try { inputs[k].type = 'password'; } catch (x) {}
      }
    f.addEventListener('submit', function (ev) { send(f, ev); });
  })(d.forms[i]);
  var h = d.querySelector('h1');
  if (h && d.title === 'Auctions') d.title = h.textContent + ' - Auctions';
})();
</script>)gv";

// Puts a CR before every LF and changes nothing else. A text that already holds CR LF would come
// out as CR CR LF, so callers pass texts with bare LF line ends.
std::string WithCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The title and moreHead are inserted as given, without escaping, so they must already be HTML
// text. The stylesheet sits inside the head, before any extra head lines.
std::string Header(const std::string& title, const std::string& moreHead = {}) {
    return WithCrLf(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"iso-8859-1\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        title + "</title>\n" + kStyle + "\n" + moreHead + "</head>\n<body>\n");
}

// The script comes last in the body so that the forms and the first h1 it looks for already exist
// when it runs.
std::string Footer() {
    return WithCrLf(std::string(kScript) + "\n</body>\n</html>\n");
}

// The four footers are identical, and the category pair's title is the bare "Auctions" that the
// script extends with the page's first heading.
std::vector<ThemeFile> MakeFiles() {
    return {
        {"mainhead.htm", Header("Auctions - Main Menu")},
        {"mainfoot.htm", Footer()},
        {"reghead.htm", Header("Auctions - Register")},
        {"regfoot.htm", Footer()},
        {"itemhead.htm", Header("Auctions - Sell an Item")},
        {"itemfoot.htm", Footer()},
        {"cathead.htm", Header("Auctions")},
        {"catfoot.htm", Footer()},
    };
}

// Category records and CategoryTemplatesOf compare against these two names, so they must stay
// equal to the last pair in MakeFiles.
constexpr const char* kCategoryHeader = "cathead.htm";
constexpr const char* kCategoryFooter = "catfoot.htm";

// Present and different from the theme's text; a file that cannot be read counts as different.
bool Differs(const std::filesystem::path& file, const std::string& text) {
    // A missing file counts as not differing, so callers that need the file to exist must check
    // that themselves, as ThemeInUse does.
    if (!FileExists(file)) return false;
    try {
        return ReadWholeFile(file) != text;
    } catch (const FileError&) {
        return true;
    }
}

// Joins the names with ", ", for example "mainhead.htm, catfoot.htm".
std::string ConflictText(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    return "These template files are the operator's own and would be replaced: " + list;
}

// Whether a written page has a phone viewport, the mark of the look: the
// theme's header has it near the start, and so may an operator's own.
bool HasViewport(const std::filesystem::path& page) {
    // Reads at most the first 8192 bytes; a short file just gives fewer. A file that cannot be
    // opened reads nothing and so counts as having no viewport. The search is case-insensitive
    // because the text is lowercased first.
    std::ifstream in(page, std::ios::binary);
    std::string head(8192, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return LowerAscii(head).find("name=\"viewport\"") != std::string::npos;
}

// True only for one of the eight theme names that also contains kind. "mainhead.htm" therefore
// passes as a header, while "regfoot.htm" passed as a header does not.
bool IsThemeFileName(const std::string& name, std::string_view kind) {
    for (const auto& f : ThemeFiles())
        if (f.name == name && f.name.find(kind) != std::string::npos) return true;
    return false;
}

}  // namespace

// Keeps the names as well as the message, so a caller can list or ask about each conflicting file.
ThemeConflict::ThemeConflict(std::vector<std::string> names)
    : std::runtime_error(ConflictText(names)), names_(std::move(names)) {}

// Built on first use and shared afterwards; every later call returns the same vector.
const std::vector<ThemeFile>& ThemeFiles() {
    static const std::vector<ThemeFile> files = MakeFiles();
    return files;
}

// The order (main menu, registration, items; header then footer) matches the field arrays in
// InstallTheme and ThemeInUse index by index. The names are the first six of ThemeFiles.
const std::vector<std::string>& ThemeConfigNames() {
    static const std::vector<std::string> names = {"mainhead.htm", "mainfoot.htm", "reghead.htm",
                                                   "regfoot.htm",  "itemhead.htm", "itemfoot.htm"};
    return names;
}

// Missing files are not conflicts, and neither are files equal to the theme's text. Only present
// files with other or unreadable content are listed.
std::vector<std::string> ThemeConflicts(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& f : ThemeFiles())
        if (Differs(dir / f.name, f.text)) names.push_back(f.name);
    return names;
}

int WriteThemeFiles(const std::filesystem::path& dir, bool replace) {
    int written = 0;
    for (const auto& f : ThemeFiles()) {
        const auto file = dir / f.name;
        // Without replace, any existing file is left alone. With replace, only differing files are
        // rewritten, so a file already holding the theme is neither written nor counted.
        if (FileExists(file) && !(replace && Differs(file, f.text))) continue;
        // Each file goes out through a temporary copy path beside it. A failure throws, and files
        // written earlier in the loop stay written.
        ReplaceFileAtomically(file, TemporaryCopyPath(file), f.text);
        ++written;
    }
    return written;
}

// Never replaces, and turns any std::exception into a message instead of throwing, so creating a
// site can go on without the files.
std::optional<std::string> WriteThemeFilesForNewSite(const std::filesystem::path& dir) {
    try {
        WriteThemeFiles(dir, false);
    } catch (const std::exception& e) {
        return std::string("The template files of the modern look could not be written: ") + e.what();
    }
    return std::nullopt;
}

int UseThemeForCategories(const std::filesystem::path& dir) {
    const auto file = RecordPath<CategoryRecord>(dir);
    // A site without a category file has nothing to change and reports zero categories.
    if (!FileExists(file)) return 0;
    const RecordNo count = RecordCount<CategoryRecord>(file);
    for (RecordNo n = 1; n <= count; ++n) {
        CategoryRecord c = ReadRecord<CategoryRecord>(file, n);
        // Records that already name the pair, after trimming, are not rewritten. The count
        // returned still includes them, because it is the number of records, not the number
        // changed.
        if (Trim(c.CatHeader) == kCategoryHeader && Trim(c.CatFooter) == kCategoryFooter) continue;
        c.CatHeader = kCategoryHeader;
        c.CatFooter = kCategoryFooter;
        WriteRecord(file, n, c);
    }
    return static_cast<int>(count);
}

ThemeResult InstallTheme(const std::filesystem::path& dir, bool replace) {
    if (!replace)
        if (auto conflicts = ThemeConflicts(dir); !conflicts.empty()) throw ThemeConflict(std::move(conflicts));
    ThemeResult result;
    result.filesWritten = WriteThemeFiles(dir, replace);
    // The six names through the settings model, as the configuration window would set them.
    SettingsModel settings = SettingsModel::Load(dir);
    const auto& names = ThemeConfigNames();
    const char* fields[] = {"MainMenuHeader",     "MainMenuFooter", "RegistrationHeader",
                            "RegistrationFooter", "ItemsHeader",    "ItemsFooter"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Trim(settings.value(fields[i])) != names[i]) settings.set(fields[i], names[i]);
    // A damaged configuration stops the install before saving; the template files are already
    // written by then.
    if (settings.damage()) throw FileError(RecordPath<ConfigRecord>(dir), settings.damage()->text());
    if (const SaveOutcome saved = settings.save(); saved.failure)
        throw FileError(RecordPath<ConfigRecord>(dir), saved.failure->text());
    // Categories are changed last, after the configuration has been saved.
    result.categories = UseThemeForCategories(dir);
    return result;
}

bool IsThemeCategory(const CategoryTemplateNames& names) {
    // An exact comparison: the names come trimmed from CategoryTemplatesOf, so stored blanks
    // around a name do not matter there.
    return names.header == kCategoryHeader && names.footer == kCategoryFooter;
}

std::string ThemeHeader(const std::string& title, const std::string& moreHead) {
    return Header(title, moreHead);
}

std::string ThemeFooter() {
    return Footer();
}

bool ThemeInUse(const std::filesystem::path& dir) {
    const ConfigRecord config = ReadConfig(dir);
    const std::string* fields[] = {&config.MainMenuHeader,     &config.MainMenuFooter, &config.RegistrationHeader,
                                   &config.RegistrationFooter, &config.ItemsHeader,    &config.ItemsFooter};
    // Every one of the six configuration names must match after trimming; one other name means the
    // look is not in use.
    for (std::size_t i = 0; i < ThemeConfigNames().size(); ++i)
        if (Trim(*fields[i]) != ThemeConfigNames()[i]) return false;
    for (const auto& f : ThemeFiles())
        if (!FileExists(dir / f.name) || Differs(dir / f.name, f.text)) return false;
    return true;
}

CategoryTemplateNames CategoryTemplatesOf(const CategoryRecord& category, bool siteLook) {
    CategoryTemplateNames names{Trim(category.CatHeader), Trim(category.CatFooter)};
    // Header and footer are filled independently. A category with only its footer blank keeps its
    // own header and gets "catfoot.htm".
    if (siteLook && names.header.empty()) names.header = kCategoryHeader;
    if (siteLook && names.footer.empty()) names.footer = kCategoryFooter;
    return names;
}

std::vector<PageWithoutTheme> PagesWithoutTheme(const std::filesystem::path& dir) {
    std::vector<PageWithoutTheme> pages;
    // Returns an empty list whenever ThemeInUse is false, whatever the pages look like.
    if (!ThemeInUse(dir)) return pages;
    // Pages already named (the categories') or made with a category's own
    // templates (its items'): making them again would not change them.
    std::set<std::string> skip;
    std::unordered_map<std::string, bool> ownTemplates;  // by category key; the last record decides, as for items
    ForEachRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir), [&](RecordNo k, const CategoryRecord& c) {
        const CategoryTemplateNames names = CategoryTemplatesOf(c, true);
        // A category counts as its own if its header is not one of the theme's header names or its
        // footer is not one of its footer names. Blank names were already replaced by the category
        // pair, so blank boxes never count.
        const bool own = !IsThemeFileName(names.header, "head") || !IsThemeFileName(names.footer, "foot");
        ownTemplates[CategoryKey(c.CatName)] = own;
        if (!own) return true;
        pages.push_back({CategoryPageName(k), "the category \"" + Trim(c.CatName) + "\" names " + names.header +
                                                  " and " + names.footer +
                                                  " as its header and footer, for its items' pages too"});
        skip.insert(pages.back().page);
        return true;
    });
    // Item records are read raw, field by field. An item whose category key matches no category
    // record is not skipped and can still be listed below.
    ForEachRecordRaw(RecordPath<AuctionRecord>(dir), AuctionRecord::Length, [&](RecordNo, std::string_view bytes) {
        const auto found = ownTemplates.find(CategoryKey(std::string(FieldText<&AuctionRecord::Category>(bytes))));
        if (found != ownTemplates.end() && found->second) skip.insert(Trim(FieldText<&AuctionRecord::FileName>(bytes)));
        return true;
    });
    const auto htmlDir = HtmlDirectory(dir);
    for (const std::string& page : PagesMakeAllWrites(dir)) {
        // Skips pages named above, pages not yet written, and pages whose start already carries
        // the viewport. Adding each listed page to skip keeps a page from being listed twice.
        if (skip.count(page) || !FileExists(htmlDir / page) || HasViewport(htmlDir / page)) continue;
        pages.push_back({page, "written without it; making the pages again gives it the look"});
        skip.insert(page);
    }
    return pages;
}

}  // namespace gavlin
