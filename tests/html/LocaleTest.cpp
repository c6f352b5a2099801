// The window program runs under the user's locale (QApplication adopts it), the
// headless commands do too; neither may let it change a byte of a page or a
// record. This program runs under a comma-decimal locale (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HtmlFixture.h"
#include "html/PageGenerators.h"
#include "mail/ExamineIncomingMessages.h"
#include "platform/QtMessenger.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "store/Text.h"

namespace fs = std::filesystem;
using namespace gavlin;
using namespace gavlin::test;

namespace {

// A StatusLog that drops every line, passed where ExamineIncomingMessages needs a log.
struct IgnoreLog : StatusLog {
    void addLine(const std::string&) override {}
};

// Runs the headless command on dir in the plain C locale.
void RunHeadless(const fs::path& dir, const std::string& command) {
    // The program is found under the directory named by GAVLIN_BINARY_DIR. LC_ALL=C gives the
    // child the C locale while this process keeps its comma-decimal one. Output is thrown away and
    // only the exit status is checked.
    const std::string exe = std::string(std::getenv("GAVLIN_BINARY_DIR")) + "/gavlin";
    const std::string line = "LC_ALL=C '" + exe + "' --dir '" + dir.string() + "' " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Compares each file in a with the file of the same name in b, byte for byte. It then compares the
// counts, so b may hold no extra files.
void ExpectSameFiles(const fs::path& a, const fs::path& b) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(a)) {
        ++n;
        const std::string name = e.path().filename().string();
        ASSERT_TRUE(fs::exists(b / name)) << name;
        EXPECT_EQ(ReadWholeFile(e.path()), ReadWholeFile(b / name)) << name;
    }
    EXPECT_EQ(n, static_cast<std::size_t>(std::distance(fs::directory_iterator(b), fs::directory_iterator{})));
}

void FillSite(const Site& s) {
    s.add(Category("Antiques"));
    AuctionRecord a = Item("abcdefgh.htm", "Antiques", "Clock");
    // Amounts with a decimal point, which a comma-decimal parse would read differently.
    a.MinBid = "10.75";
    a.HighPrice = "12.25";
    a.HighBidder = "old@example.com";
    s.add(a);
    s.add(User("joe", "joe@example.com"));
    // Reads back record 1, the user just added, to give it the password that the bid in the
    // examine test must match.
    UserRecord u = ReadRecord<UserRecord>(RecordPath<UserRecord>(s.path()), 1);
    u.Password = "secret";
    WriteRecord(RecordPath<UserRecord>(s.path()), 1, u);
}

}  // namespace

TEST(Locale, ProgramRunsUnderACommaDecimalLocale) {
    // Guards the premise of the other tests: if the locale is missing, they would run under a
    // point-decimal locale.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the de_DE.UTF-8 locale is not installed";
}

TEST(Locale, PagesFromTheMenuEqualTheHeadlessCommand) {
    InstallHtmlCommands();
    Site window, headless;
    FillSite(window);
    FillSite(headless);
    SetApplicationDirectory(window.path());
    // Answers every message Ok so the run never waits on a box.
    SetMessageHandlerForTests([](const ShownMessage&) { return MsgResult::Ok; });
    QWidget main;
    main.setObjectName("frmMain");
    (*FindMenuHandler("mnuHTMLAll"))(&main);
    // Allows up to 20000 ms for the whole make-all run.
    QTRY_VERIFY_WITH_TIMEOUT(main.isEnabled(), 20000);
    SetMessageHandlerForTests({});
    RunHeadless(headless.path(), "make-all");
    ExpectSameFiles(window.path() / "HTML", headless.path() / "HTML");
}

TEST(Locale, ExaminedBidsEqualTheHeadlessCommand) {
    Site window, headless;
    const std::string bid =
        "Subject: bid\r\n\r\n"
        "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&EMAIL=joe%40example.com&PASSWORD=secret&ITEMBID=12.50\r\n";
    for (const Site* s : {&window, &headless}) {
        FillSite(*s);
        WriteWholeFile(s->path() / "1.msg", bid);
    }
    IgnoreLog log;
    // Runs the examine step in this process, under the comma-decimal locale; the headless run uses
    // the C locale.
    ExamineIncomingMessages(window.path(), log);
    RunHeadless(headless.path(), "examine");
    const std::string stored = ReadWholeFile(RecordPath<AuctionRecord>(window.path()));
    EXPECT_EQ(stored, ReadWholeFile(RecordPath<AuctionRecord>(headless.path())));
    // 12.50 beats 12.25 only when the point is read as a decimal point.
    EXPECT_EQ(Trim(DecodeRecord<AuctionRecord>(stored).HighPrice), "12.50");
}
