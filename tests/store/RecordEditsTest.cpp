// The record edits that the windows and the commands share: an edit goes to
// the record the caller loaded only while it is still as loaded, whatever
// another process did to the file in between.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "store/AppDir.h"
#include "store/RecordEdits.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "support/RecordFiles.h"
#include "support/TempDir.h"

namespace gavlin::test {
namespace {

// Builds a user whose real name and e-mail derive from the alias, so each record in a case is
// distinct; the flag goes into Validated, "N" by default, which leaves a validate edit something
// to change to "Y".
UserRecord User(const std::string& alias, const std::string& flag = "N") {
    UserRecord u;
    u.Alias = alias;
    u.RealName = "Real " + alias;
    u.Email = alias + "@example.com";
    u.Validated = flag;
    return u;
}

// Another process changes the folder, as a scheduled round would.
void InAnotherProcess(const std::function<void()>& change) {
    // The child runs the change and leaves by _exit, which skips the atexit handlers and static
    // destructors it shares with the parent's test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        change();
        ::_exit(0);
    }
    // The parent blocks until the child has finished, so the file is in its changed state before
    // the edit runs; any other exit fails the test.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Keeps every note the edit hands to its log, so a test can count them and read their text.
struct Notes : EditLog {
    std::vector<EditNote> notes;
    void note(const EditNote& n) override { notes.push_back(n); }
};

enum class Op { Change, Delete, Validate };
const char* Name(Op op) {
    return op == Op::Change ? "change" : op == Op::Delete ? "delete" : "validate";
}

// Runs one edit against the loaded snapshot: Change decodes the loaded bytes, sets City and passes
// the whole record; Validate leaves the switch and is called after it.
EditResult Edit(Op op, const std::filesystem::path& dir, const LoadedRecord& loaded, EditLog* log) {
    switch (op) {
        case Op::Change: {
            UserRecord u = DecodeRecord<UserRecord>(loaded.bytes);
            u.City = "Springfield";
            return ChangeRecord(dir, loaded, u, log);
        }
        case Op::Delete:
            return DeleteRecord<UserRecord>(dir, loaded, log);
        case Op::Validate:
            break;
    }
    return ValidateRecord<UserRecord>(dir, loaded, log);
}

TEST(RecordEdits, WriteOnlyTheRecordAsLoaded) {
    struct Case {
        const char* what;
        std::function<std::vector<UserRecord>()> meanwhile;  // the file another process leaves; none: untouched
        EditOutcome outcome;
        RecordNo at;  // where the edit found bob
    };
    // Every case starts from ann, bob, cy, with bob loaded as record 2; the expected position
    // shows the edit finds bob by his bytes, not by the number alone.
    const Case cases[] = {
        {"untouched", nullptr, EditOutcome::Done, 2},
        {"moved up: the record before it went",
         [] {
             // ann is gone, so bob now sits at record 1 and the edit must still reach him there.
             return std::vector{User("bob"), User("cy")};
         },
         EditOutcome::Done, 1},
        {"moved down: one was put before it",
         [] {
             // zed was put first, pushing bob from 2 to 3.
             return std::vector{User("zed"), User("ann"), User("bob"), User("cy")};
         },
         EditOutcome::Done, 3},
        {"changed: the same user with another password",
         [] {
             // Same alias but different bytes: the edit reports Changed and must not write.
             UserRecord b = User("bob");
             b.Password = "changed";
             return std::vector{User("ann"), b, User("cy")};
         },
         EditOutcome::Changed, 0},
        {"gone",
         [] {
             return std::vector{User("ann"), User("cy")};
         },
         EditOutcome::Gone, 0},
        {"another user in its place",
         [] {
             // Record 2 now holds dan and bob is nowhere, so the outcome is Gone.
             return std::vector{User("ann"), User("dan"), User("cy")};
         },
         EditOutcome::Gone, 0},
        {"the file removed", [] { return std::vector<UserRecord>{}; }, EditOutcome::Gone, 0},
    };
    // Each of the three edits meets each of the seven cases, 21 runs in all.
    for (Op op : {Op::Change, Op::Delete, Op::Validate}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(op)) + ": " + c.what);
            TempDir dir;
            const auto file = RecordPath<UserRecord>(dir.path());
            WriteRecords(file, std::vector{User("ann"), User("bob"), User("cy")});
            // The snapshot is taken before the other process acts: record 2 with its bytes as they
            // were then.
            const LoadedRecord loaded{2, ReadRecordRaw(file, UserRecord::Length, 2)};
            if (c.meanwhile)
                InAnotherProcess([&] {
                    const auto records = c.meanwhile();
                    if (records.empty())
                        DeleteFile(file);
                    else
                        WriteRecords(file, records);
                });
            // before is the file the edit finds, after the other process; an absent file reads as
            // "".
            const std::string before = FileExists(file) ? ReadWholeFile(file) : "";
            Notes log;
            const EditResult r = Edit(op, dir.path(), loaded, &log);
            EXPECT_EQ(r.outcome, c.outcome);
            // Each edit leaves exactly one note, whatever its outcome.
            ASSERT_EQ(log.notes.size(), 1u);
            // Stale outcomes must leave the file byte for byte as the other process left it and
            // log a problem that blames another run.
            if (c.outcome != EditOutcome::Done) {
                EXPECT_EQ(FileExists(file) ? ReadWholeFile(file) : "", before);
                EXPECT_TRUE(r.stale());
                EXPECT_TRUE(log.notes[0].problem);
                EXPECT_NE(log.notes[0].line.find("by another run of Gavlin"), std::string::npos) << log.notes[0].line;
                continue;
            }
            // at is where the edit found bob, e.g. 3 in the moved-down case.
            EXPECT_EQ(r.at, c.at);
            const auto after = ReadAllRecords<UserRecord>(file);
            // A delete leaves no bob and one record fewer than the edit counted, e.g. 4 to 3 when
            // zed was added.
            if (op == Op::Delete) {
                for (const auto& u : after) EXPECT_NE(Trim(u.Alias), "bob");
                EXPECT_EQ(static_cast<RecordNo>(after.size()), r.countBefore - 1);
                continue;
            }
            // Only bob's record changed, and in it only the edited field.
            std::string expected = before;
            // The expected file is before with only bob's slot replaced by bob re-encoded with the
            // one edited field.
            UserRecord bob = DecodeRecord<UserRecord>(loaded.bytes);
            (op == Op::Change ? bob.City : bob.Validated) = op == Op::Change ? "Springfield" : "Y";
            // The slot starts (at - 1) records in: at 3 means 2 * UserRecord::Length bytes from
            // the start.
            expected.replace(static_cast<std::size_t>((c.at - 1) * UserRecord::Length), UserRecord::Length,
                             EncodeRecord(bob));
            // Comparing whole files shows the neighbouring records were not touched.
            EXPECT_EQ(ReadWholeFile(file), expected);
        }
    }
}

// An edit that cannot write its file changes nothing and says what failed,
// why, and what to do.
TEST(RecordEdits, FileErrorsChangeNothingAndSayWhatToDo) {
    TempDir dir;
    const auto file = RecordPath<CategoryRecord>(dir.path());
    // Two categories; the refused deletion must leave these exact bytes.
    WriteRecords(file, std::vector<CategoryRecord>{{"Coins", "", "", ""}, {"Land", "", "", ""}});
    const std::string before = ReadWholeFile(file);
    // The removal's copy cannot be made where a directory stands in its way.
    std::filesystem::create_directory(TemporaryCopyPath(file));
    Notes log;
    // 5000 is the category record length, as the add test's four fields show (1000 + 1000 + 1000 +
    // 2000).
    const EditResult r = DeleteRecord<CategoryRecord>(dir.path(), {1, ReadRecordRaw(file, 5000, 1)}, &log);
    EXPECT_EQ(r.outcome, EditOutcome::FileFailed);
    ASSERT_TRUE(r.error.has_value());
    // The error text names the category file, so the user knows which file failed.
    EXPECT_NE(std::string(r.error->what()).find("category."), std::string::npos) << r.error->what();
    EXPECT_NE(r.advice().find("then try again"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(file), before);
    ASSERT_EQ(log.notes.size(), 1u);
    EXPECT_TRUE(log.notes[0].problem);
    // The note joins the error text and the advice with ". ".
    EXPECT_EQ(log.notes[0].line, std::string(r.error->what()) + ". " + r.advice());
    // The summary names the record by its category name.
    EXPECT_EQ(log.notes[0].summary, "categories: category Coins not deleted, a file error");
}

// Adding: the rules of the windows (a category needs a name, a user a real
// name, an item a new page name) and the lines each edit leaves in the log.
TEST(RecordEdits, AddsAndTheLinesEachEditLeaves) {
    TempDir dir;
    // The html directory must exist because adding and deleting an item also handle its page
    // there.
    std::filesystem::create_directory(HtmlDirectory(dir.path()));
    Notes log;
    // A category without a name is refused.
    EXPECT_EQ(AddCategory(dir.path(), {"", "h.htm", "", ""}, &log).outcome, EditOutcome::Refused);
    EXPECT_EQ(AddUser(dir.path(), User("dee"), &log).outcome, EditOutcome::Done);
    UserRecord aliasless = User("solo");  // named in the log by the e-mail address
    aliasless.Alias.clear();
    EXPECT_EQ(AddUser(dir.path(), aliasless, &log).outcome, EditOutcome::Done);
    UserRecord nameless = User("x");
    nameless.RealName.clear();
    EXPECT_EQ(AddUser(dir.path(), nameless, &log).outcome, EditOutcome::Refused);
    // The refused category created no file, and the count of 2 shows the refused nameless user
    // wrote nothing.
    EXPECT_FALSE(FileExists(RecordPath<CategoryRecord>(dir.path())));
    EXPECT_EQ(RecordCount<UserRecord>(RecordPath<UserRecord>(dir.path())), 2);

    // The first record of a new file is number 1.
    const EditResult c = AddCategory(dir.path(), {"Coins", "c.htm", "", "<b>sponsor</b>"}, &log);
    ASSERT_TRUE(c.done());
    EXPECT_EQ(c.at, 1);
    // Each field is padded to its width: 1000, 1000, 1000 and 2000 bytes.
    EXPECT_EQ(
        ReadWholeFile(RecordPath<CategoryRecord>(dir.path())),
        FitField("Coins", 1000) + FitField("c.htm", 1000) + FitField("", 1000) + FitField("<b>sponsor</b>", 2000));

    AuctionRecord item;
    item.ItemName = "Lamp";
    item.FileName = "ignored.htm";
    // The given FileName is replaced by a generated one of 12 characters ending in ".htm".
    const EditResult a = AddItem(dir.path(), item, &log);
    ASSERT_TRUE(a.done());
    const AuctionRecord stored = ReadRecord<AuctionRecord>(RecordPath<AuctionRecord>(dir.path()), 1);
    EXPECT_NE(stored.FileName, "ignored.htm");
    EXPECT_TRUE(stored.FileName.ends_with(".htm") && stored.FileName.size() == 12) << stored.FileName;
    // The trimmed page name is how the log names the item.
    const std::string page = Trim(stored.FileName);
    WriteWholeFile(HtmlDirectory(dir.path()) / page, "page");

    // An edit result carries the bytes it wrote, which serve as the next edit's loaded snapshot.
    CategoryRecord renamed = DecodeRecord<CategoryRecord>(c.bytes);
    renamed.CatName = "Old Coins";
    ASSERT_TRUE(ChangeRecord(dir.path(), {1, c.bytes}, renamed, &log).done());
    const EditResult v = ValidateRecord<AuctionRecord>(dir.path(), {1, a.bytes}, &log);
    ASSERT_TRUE(v.done());
    // Validating again from v.bytes writes nothing, yet still leaves a note, the seventh line
    // below.
    EXPECT_EQ(ValidateRecord<AuctionRecord>(dir.path(), {1, v.bytes}, &log).outcome, EditOutcome::Unchanged);
    // Deleting the only item removes both the record file and the item's page.
    const EditResult d = DeleteRecord<AuctionRecord>(dir.path(), {1, v.bytes}, &log);
    ASSERT_TRUE(d.done());
    EXPECT_EQ(d.countBefore, 1);
    EXPECT_FALSE(FileExists(RecordPath<AuctionRecord>(dir.path())));
    EXPECT_FALSE(FileExists(HtmlDirectory(dir.path()) / page));

    std::vector<std::string> lines;
    // The order of notes is checked too; a rename names the old category first and the new one in
    // brackets.
    for (const auto& n : log.notes) lines.push_back(std::string(n.command) + " | " + n.line + " | " + n.summary);
    const std::vector<std::string> expected = {
        "users | Added the user dee. | users: user dee added",
        "users | Added the user solo@example.com. | users: user solo@example.com added",
        "categories | Added the category Coins. | categories: category Coins added",
        "items | Added the item " + page + ". | items: item " + page + " added",
        "categories | Changed the category Coins (now Old Coins). | categories: category Coins changed (now Old Coins)",
        "validate | Validated the item " + page + ". | validate: item " + page + " validated",
        "validate | The item " + page + " was already validated. | validate: item " + page + " already validated",
        "items | Deleted the item " + page + ". | items: item " + page + " deleted",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace gavlin::test
