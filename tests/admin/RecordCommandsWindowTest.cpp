// gavlin categories, users delete, items delete and validate make the edits
// the windows make with the same values: the record files byte for byte, the
// same pages deleted, and the same lines in gavlin.log.
#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <sstream>

#include "AdminFixture.h"
#include "admin/frmAuctionEdit.h"
#include "admin/frmCategory.h"
#include "admin/frmUnValidatedItems.h"
#include "admin/frmUserEdit.h"
#include "admin/frmuvalid.h"
#include "cli/Cli.h"
#include "store/AppDir.h"

namespace gavlin::test {
namespace {

// Builds a user whose e-mail is the alias followed by @example.com. The delete cases below rely on
// that to find a user by e-mail, in any letter case.
UserRecord User(const std::string& alias, const char* flag) {
    UserRecord u;
    u.Alias = alias;
    u.RealName = "Real " + alias;
    u.Password = "pw";
    u.Email = alias + "@example.com";
    u.Validated = flag;
    return u;
}

// Every item is unvalidated, sold by ann and has the same fields apart from page and category. The
// CRLF in the description must survive the byte-for-byte file comparison.
AuctionRecord Item(const std::string& page, const char* category) {
    AuctionRecord a;
    a.FileName = page;
    a.Validated = "N";
    a.SellerAlias = "ann";
    a.Category = category;
    a.ItemName = "Lamp " + page.substr(0, 1);
    a.Description = "Bright\r\nand old";
    a.MinBid = "10";
    return a;
}

// A prepared site (as a command leaves it) with a few of everything and the items' pages.
void MakeSite(const TempDir& dir) {
    // The site gets three categories (Coins with a header and sponsor HTML, Land with nothing,
    // Books with header and footer), users ann validated plus bob and cy not, and two items in
    // Coins. Each item also gets a page under the HTML directory.
    PrepareApplicationDirectory(dir.path());
    WriteRecords(RecordPath<CategoryRecord>(dir.path()),
                 std::vector<CategoryRecord>{
                     {"Coins", "c.htm", "", "<b>coins</b>"}, {"Land", "", "", ""}, {"Books", "b.htm", "f.htm", ""}});
    WriteRecords(RecordPath<UserRecord>(dir.path()), std::vector{User("ann", "Y"), User("bob", "N"), User("cy", "N")});
    WriteRecords(RecordPath<AuctionRecord>(dir.path()),
                 std::vector{Item("aaaaaaaa.htm", "Coins"), Item("bbbbbbbb.htm", "Coins")});
    for (const char* page : {"aaaaaaaa.htm", "bbbbbbbb.htm"}) WriteWholeFile(HtmlDirectory(dir.path()) / page, "page");
}

// The arguments go through the real parser first, so a case that would not parse as a command
// fails here and is not run. Standard output is discarded, and standard error is handed back only
// when asked for.
int Command(const TempDir& dir, const std::vector<std::string>& args, std::string* errText = nullptr) {
    const CommandLine cl = ParseCommandLine(args);
    EXPECT_EQ(cl.action, CommandLine::Action::Command) << testing::PrintToString(args) << cl.error;
    std::ostringstream out, err;
    RunOptions options;
    options.commandOptions = cl.commandOptions;
    const int rc = RunCommand(cl.command, dir.path(), out, err, options);
    if (errText) *errText = err.str();
    return rc;
}

// The log's lines without their time, leaving out the warning about an open folder.
std::vector<std::string> LogLines(const TempDir& dir) {
    std::vector<std::string> out;
    // A site that never logged gives an empty list, which compares equal to no expected lines.
    if (!dir.exists("gavlin.log")) return out;
    std::istringstream log(dir.read("gavlin.log"));
    for (std::string line; std::getline(log, line);) {
        if (line.find("Warning: The folder") != std::string::npos) continue;
        // "2026-12-13 06:30:02 +0100 command ...": the time is the first three words.
        std::size_t at = 0;
        // Each find moves just past one space, so after three passes `at` is the first character
        // of the command name, for example the c of "categories".
        for (int word = 0; word < 3; ++word) at = line.find(' ', at) + 1;
        out.push_back(line.substr(at));
    }
    return out;
}

// Puts the three record files and whether each page still exists into one string, so a single
// comparison covers records and pages. "(none)" marks a record file that has been removed.
std::string Files(const TempDir& dir) {
    std::string out;
    for (const char* f : {"category.dat", "reguser.dat", "auctions.dat"})
        out += std::string(f) + ": " + (dir.exists(f) ? dir.read(f) : std::string("(none)")) + "\n";
    for (const char* page : {"aaaaaaaa.htm", "bbbbbbbb.htm"})
        out += std::string(page) + (dir.exists(std::string("HTML/") + page) ? " kept\n" : " deleted\n");
    return out;
}

// Latin-1 turns the byte \xE9 into é in the box, so the window is given the same text that the
// command gets as the raw argument "Caf\xE9".
void SetBox(QWidget* window, const char* name, const std::string& latin1) {
    Child<QLineEdit>(window, name)->setText(QString::fromLatin1(latin1));
}

TEST(RecordCommandsLikeTheWindows, SameRecordsPagesAndLogLines) {
    // The sponsor text is longer than the field, so the window and the command must shorten it in
    // the same way for category.dat to match byte for byte.
    const std::string sponsor(2500, 's');  // the field holds 2000
    // For each case, `inWindow` makes the edit in a window, `command` makes it as arguments, and
    // `logged` is the log, without times, that both must produce.
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> inWindow;
        std::vector<std::string> command;
        std::vector<std::string> logged;  // what both leave in the log
    };
    const Case cases[] = {
        {"a category added",
         [&](const TempDir& d) {
             frmCategory w(d.path());
             SetBox(&w, "txtCatName", "Caf\xE9 & Books");
             SetBox(&w, "txtCatHeader", "cafe.htm");
             SetBox(&w, "txtCatFooter", "foot.htm");
             SetBox(&w, "txtCatURL", sponsor);
             Click(&w, "cmdAdd");
         },
         {"categories", "add", "Caf\xE9 & Books", "--header", "cafe.htm", "--footer=foot.htm", "--url", sponsor},
         {"categories   Added the category Caf\xE9 & Books.",
          "categories = categories: category Caf\xE9 & Books added"}},
        {"a category added with its name only",
         [](const TempDir& d) {
             frmCategory w(d.path());
             SetBox(&w, "txtCatName", "Houses");
             Click(&w, "cmdAdd");
         },
         {"categories", "add", "Houses"},
         {"categories   Added the category Houses.", "categories = categories: category Houses added"}},
        {"a category renamed",
         [](const TempDir& d) {
             frmCategory w(d.path());
             // Entry 1 is Land, the second category on file. The command names it "land" in lower
             // case, yet both logs spell it as it is stored.
             ClickEntry(&w, 1);
             SetBox(&w, "txtCatName", "Old Land");
             Click(&w, "cmdSave");
         },
         {"categories", "rename", "land", "Old Land"},
         {"categories   Changed the category Land (now Old Land).",
          "categories = categories: category Land changed (now Old Land)"}},
        {"a category deleted",
         [](const TempDir& d) {
             frmCategory w(d.path());
             // Entry 2 is Books, the third category on file.
             ClickEntry(&w, 2);
             Click(&w, "cmdDelete");
         },
         {"categories", "delete", "Books"},
         {"categories   Deleted the category Books.", "categories = categories: category Books deleted"}},
        {"a user deleted",
         [](const TempDir& d) {
             frmUserEdit w(d.path());
             // Entry 1 is bob. The command finds him by his e-mail in upper case, which must
             // select the same record.
             ClickEntry(&w, 1);
             Click(&w, "cmdDelete");
         },
         {"users", "delete", "BOB@example.com"},
         {"users   Deleted the user bob.", "users = users: user bob deleted"}},
        {"an item deleted with its page",
         [](const TempDir& d) {
             frmAuctionEdit w(d.path());
             ClickEntry(&w, 1);
             Click(&w, "cmdDelete");
         },
         {"items", "delete", "bbbbbbbb.htm"},
         {"items   Deleted the item bbbbbbbb.htm.", "items = items: item bbbbbbbb.htm deleted"}},
        {"a user validated",
         [](const TempDir& d) {
             frmuvalid w(d.path());
             // The entry clicked must be cy, because the command validates cy and the files are
             // compared afterwards.
             ClickEntry(&w, 1);
             Click(&w, "cmdValidate");
         },
         {"validate", "user", "cy"},
         {"validate   Validated the user cy.", "validate = validate: user cy validated"}},
        {"an item validated",
         [](const TempDir& d) {
             frmUnValidatedItems w(d.path());
             ClickEntry(&w, 0);
             Click(&w, "cmdValidate");
         },
         {"validate", "item", "aaaaaaaa.htm"},
         {"validate   Validated the item aaaaaaaa.htm.", "validate = validate: item aaaaaaaa.htm validated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets two fresh sites, one per path, so no case sees another's edits.
        TempDir byWindow, byCommand;
        MakeSite(byWindow);
        MakeSite(byCommand);
        const std::string before = Files(byWindow);
        {
            MessageRecorder boxes;
            boxes.answer(MsgResult::Ok);  // the delete confirmation
            c.inWindow(byWindow);
            for (const auto& m : boxes.shown()) EXPECT_EQ(m.title, "Delete Confirmation") << m.text;
        }
        std::string err;
        EXPECT_EQ(Command(byCommand, c.command, &err), 0) << err;
        EXPECT_NE(Files(byWindow), before);
        EXPECT_EQ(Files(byCommand), Files(byWindow));
        EXPECT_EQ(LogLines(byWindow), c.logged);
        EXPECT_EQ(LogLines(byCommand), c.logged);
    }
}

// A window's edit that another run got in before is not made, and the log
// says so under the command's name, as it would for the command.
TEST(RecordCommandsLikeTheWindows, AnEditRefusedInAWindowIsLogged) {
    // The window reads the categories first. Then the command renames Land behind its back, and
    // only after that does the window save its own change to Land.
    TempDir dir;
    MakeSite(dir);
    MessageRecorder boxes;
    frmCategory window(dir.path());
    ClickEntry(&window, 1);
    SetBox(&window, "txtCatHeader", "mine.htm");
    ASSERT_EQ(Command(dir, {"categories", "rename", "Land", "Acres"}), 0);
    const std::string renamed = dir.read("category.dat");
    // The answers are used in order. Ok dismisses the changed-by-another-run box, and No is given
    // to the second box, which offers to put the typed text back.
    boxes.answer(MsgResult::Ok);
    boxes.answer(MsgResult::No);
    Click(&window, "cmdSave");
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].title, admin::kChangedByAnotherRunTitle);
    EXPECT_EQ(boxes.shown()[1].text, admin::kPutTypedBackGone);
    // The window's save must leave the file as the rename left it.
    EXPECT_EQ(dir.read("category.dat"), renamed);
    const auto lines = LogLines(dir);
    // The rename logged two lines. The refused save must add exactly two more, the warning and the
    // summary, under the command's name.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2],
              "categories ! The category Land was removed or renamed by another run of Gavlin after it was read, so it "
              "was not "
              "changed. List the records again to see the file as it is now.");
    EXPECT_EQ(lines[3], "categories = categories: category Land not changed, removed or renamed by another run");
}

// The refusals of the windows, on the command line: one line on standard
// error, nothing changed, and the window's own text where the last record goes.
TEST(RecordCommandsLikeTheWindows, RefusalsChangeNothing) {
    // Each case holds the arguments, the exit status and a piece of text that standard error must
    // contain.
    struct Case {
        std::vector<std::string> command;
        int status;
        const char* says;
    };
    // In this table, status 2 goes with arguments that are missing, empty or misplaced. Status 1
    // goes with a request that the records on file refuse.
    const Case cases[] = {
        {{"categories", "add", ""}, 2, "gavlin: categories add needs a NAME that is not empty. Try 'gavlin --help'.\n"},
        {{"categories", "add", "coins"}, 1, "gavlin: a category 'coins' is already on file; nothing was added."},
        {{"categories", "rename", "Land", "COINS"}, 1, "gavlin: a category 'COINS' is already on file"},
        {{"categories", "rename", "Land", ""}, 2, "rename needs a NEW name that is not empty"},
        {{"categories", "delete", "Sea"}, 1, "gavlin: no category 'Sea' on file.\n"},
        {{"categories", "rename", "Land"}, 2, "rename needs OLD and NEW"},
        {{"categories", "list", "--url", "x"}, 2, "takes --header, --footer and --url only after add"},
        {{"users", "delete", "nobody"}, 1, "gavlin: no user 'nobody' on file.\n"},
        {{"users", "delete", " "}, 2, "users delete needs a KEY that is not blank"},
        {{"items", "delete", "zzzzzzzz.htm"}, 1, "gavlin: no item 'zzzzzzzz.htm' on file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        TempDir dir;
        MakeSite(dir);
        const std::string before = Files(dir);
        std::string err;
        EXPECT_EQ(Command(dir, c.command, &err), c.status);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Each refusal must leave every record file and page exactly as MakeSite wrote them.
        EXPECT_EQ(Files(dir), before);
    }

    // An unknown subcommand is rejected by the parser, so RunCommand is never reached.
    EXPECT_EQ(ParseCommandLine({"categories", "frobnicate"}).action, CommandLine::Action::UsageError);

    // Two users of one alias: the e-mail address tells them apart.
    TempDir dir;
    MakeSite(dir);
    // This replaces the users with two records that share the alias twin. A delete by that alias
    // matches both and must be refused with status 1.
    WriteRecords(RecordPath<UserRecord>(dir.path()), std::vector{User("twin", "Y"), User("twin", "N")});
    std::string err;
    EXPECT_EQ(Command(dir, {"users", "delete", "twin"}, &err), 1);
    EXPECT_NE(err.find("'twin' names 2 users; nothing was deleted. Give a key that names one (see 'gavlin users')."),
              std::string::npos)
        << err;
}

// The last record goes with its file, and the command says what the window says.
TEST(RecordCommandsLikeTheWindows, TheLastRecordTakesItsFileWithIt) {
    // The commands run in order on one site. The file must be gone afterwards, and `says` and
    // `warns` are looked for in the last command's standard error.
    struct Case {
        std::vector<std::vector<std::string>> commands;
        const char* file;
        const char* says;
        const char* warns;  // "" for nothing
    };
    const Case cases[] = {
        {{{"categories", "delete", "Books"}, {"categories", "delete", "land"}, {"categories", "delete", "coins"}},
         "category.dat",
         "There are Now No Auction Categories\n",
         "gavlin: warning: 2 items still name the category 'Coins', which was deleted"},
        {{{"users", "delete", "ann"}, {"users", "delete", "bob"}, {"users", "delete", "cy@example.com"}},
         "reguser.dat",
         "There are Now No Users\n",
         ""},
        {{{"items", "delete", "aaaaaaaa.htm"}, {"items", "delete", "BBBBBBBB.HTM"}},
         "auctions.dat",
         "There are Now No Auction Items\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        MakeSite(dir);
        std::string err;
        // Command overwrites `err` on every call, so only the last command's standard error is
        // checked below.
        for (const auto& command : c.commands) EXPECT_EQ(Command(dir, command, &err), 0) << err;
        EXPECT_FALSE(dir.exists(c.file));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        if (*c.warns) {
            EXPECT_NE(err.find(c.warns), std::string::npos) << err;
        }
    }
}

}  // namespace
}  // namespace gavlin::test
