// The categories without the category window: list, add, rename and delete,
// through the window's own edits, so a category added here is byte for byte
// the one the window adds with the same boxes.
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleText.h"
#include "cli/EditLogs.h"
#include "cli/RecordLookup.h"
#include "html/PageCommon.h"
#include "platform/FileError.h"
#include "store/RecordEdits.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

int Usage(const CliContext& c, const std::string& why) {
    c.err << "gavlin: categories " << why << ". Try 'gavlin --help'.\n";
    return 2;
}

// A name or file name typed in the terminal, stored as the window stores typed text.
std::string Typed(const std::string& text) {
    return FromTerminalText(text, ConsoleOptions::FromProcess(false).charset);
}

// One category a line, tab-separated: name, header, footer, sponsor text.
int List(const CliContext& c) {
    const auto file = RecordPath<CategoryRecord>(c.dir);
    if (!FileExists(file)) {
        c.info() << "No categories on file\n";
        c.summarize("categories: none on file");
        return 0;
    }
    long shown = 0;
    ForEachRecord<CategoryRecord>(file, [&](RecordNo, const CategoryRecord& r) {
        c.out << Trim(r.CatName) << '\t' << Trim(r.CatHeader) << '\t' << Trim(r.CatFooter) << '\t' << Trim(r.CatURL)
              << '\n';
        ++shown;
        return true;
    });
    c.out << std::flush;
    c.summarize("categories: " + std::to_string(shown) + " listed");
    return 0;
}

// Items keep the name of a category that is renamed or deleted, as they do
// when the window does it; the operator should know that they are left out.
void WarnAboutItems(const CliContext& c, const std::string& name, const char* what) {
    long using_ = 0;
    const std::string key = CategoryKey(name);
    ForEachRecordRaw(RecordPath<AuctionRecord>(c.dir), AuctionRecord::Length, [&](RecordNo, std::string_view b) {
        if (CategoryKey(std::string(FieldText<&AuctionRecord::Category>(b))) == key) ++using_;
        return true;
    });
    if (using_ == 0) return;
    c.err << "gavlin: warning: " << using_ << (using_ == 1 ? " item still names" : " items still name")
          << " the category '" << Trim(name) << "', which was " << what
          << "; no category page lists it until its category is changed in the auction window.\n"
          << std::flush;
}

// Whether a category other than record `except` has the name. The window
// lets two categories share a name; here nothing could tell them apart
// afterwards, since rename and delete name a category by its name.
bool NameTaken(const CliContext& c, const std::string& name, RecordNo except) {
    bool taken = false;
    ForEachRecordRaw(RecordPath<CategoryRecord>(c.dir), CategoryRecord::Length, [&](RecordNo n, std::string_view b) {
        taken = n != except && NamesCategory(b, name);
        return !taken;
    });
    return taken;
}

// add NAME [--header F] [--footer F] [--url U]: the window's Add New with these boxes.
int Add(const CliContext& c, const std::vector<std::string>& words, const std::vector<std::string>& values) {
    if (words.size() != 2) return Usage(c, "add needs one NAME");
    CategoryRecord record{Typed(words[1]), "", "", ""};
    for (const std::string& v : values) {
        const auto eq = v.find('=');
        const std::string name = v.substr(0, eq), value = Typed(v.substr(eq + 1));
        if (name == "--header") record.CatHeader = value;
        if (name == "--footer") record.CatFooter = value;
        if (name == "--url") record.CatURL = value;
    }
    if (!record.CatName.empty() && NameTaken(c, record.CatName, 0)) {
        c.err << "gavlin: a category '" << Trim(record.CatName)
              << "' is already on file; nothing was added. Rename it or give another name.\n";
        return 1;
    }
    ConsoleEditLog log(c);
    const EditResult r = AddCategory(c.dir, record, &log);
    if (r.outcome == EditOutcome::Refused) return Usage(c, "add needs a NAME that is not empty");
    return r.done() ? 0 : 1;
}

// rename OLD NEW: the window's Save Edit with only the name box changed.
int Rename(const CliContext& c, const std::vector<std::string>& words) {
    if (words.size() != 3) return Usage(c, "rename needs OLD and NEW");
    const std::string newName = Typed(words[2]);
    if (newName.empty()) return Usage(c, "rename needs a NEW name that is not empty");
    const auto found = FindOneRecord<CategoryRecord>(c, "category", "categories", words[1], NamesCategory, "renamed");
    if (!found) return 1;
    if (NameTaken(c, newName, found->n)) {
        c.err << "gavlin: a category '" << Trim(newName) << "' is already on file; nothing was renamed.\n";
        return 1;
    }
    CategoryRecord changed = DecodeRecord<CategoryRecord>(found->bytes);
    const std::string oldName = changed.CatName;
    changed.CatName = newName;
    ConsoleEditLog log(c);
    if (!ChangeRecord(c.dir, *found, changed, &log).done()) return 1;
    if (CategoryKey(oldName) != CategoryKey(newName)) WarnAboutItems(c, oldName, "renamed");
    return 0;
}

// delete NAME: the window's Delete, confirmed.
int Delete(const CliContext& c, const std::vector<std::string>& words) {
    if (words.size() != 2 || Trim(words[1]).empty()) return Usage(c, "delete needs a NAME that is not blank");
    const auto found = FindOneRecord<CategoryRecord>(c, "category", "categories", words[1], NamesCategory, "deleted");
    if (!found) return 1;
    ConsoleEditLog log(c);
    const EditResult r = DeleteRecord<CategoryRecord>(c.dir, *found, &log);
    if (!r.done()) return 1;
    if (r.countBefore == 1) c.info() << "There are Now No Auction Categories\n" << std::flush;
    WarnAboutItems(c, std::string(FieldText<&CategoryRecord::CatName>(r.bytes)), "deleted");
    return 0;
}

}  // namespace

int CmdCategories(const CliContext& c) {
    // The words (list, add NAME, ...) apart from the options with a value (--header=F).
    std::vector<std::string> words, values;
    for (const std::string& o : c.options)
        (o.rfind("--", 0) == 0 && o.find('=') != std::string::npos ? values : words).push_back(o);
    const std::string what = words.empty() ? "list" : words[0];
    if (what != "add" && !values.empty()) return Usage(c, "takes --header, --footer and --url only after add");
    try {
        if (what == "list") return words.size() == 1 || words.empty() ? List(c) : Usage(c, "list takes nothing more");
        if (what == "add") return Add(c, words, values);
        if (what == "rename") return Rename(c, words);
        if (what == "delete") return Delete(c, words);
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    return Usage(c, "takes list, add, rename or delete, not '" + what + "'");
}

}  // namespace gavlin
