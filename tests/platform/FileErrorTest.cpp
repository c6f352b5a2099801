#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/FileError.h"
#include "platform/QtMessenger.h"

using namespace gavlin;

// The file's name is shown as the file system spells it (UTF-8 here), not
// read as record text, where "€" would come out as three odd characters.
TEST(FileError, WindowTextShowsTheFileNameAsTheFileSystemSpellsIt) {
    const std::string name = "/tmp/G\xc3\xa4ste \xe2\x82\xac/auctions.dat";
    const FileError e(name, "read", ENOENT);
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(std::string(e.what()), e.before() + name + e.after());
    EXPECT_EQ(FileErrorText(e), QString::fromUtf8("Could not read /tmp/G\xc3\xa4ste \xe2\x82\xac/auctions.dat: ") +
                                    QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST(FileError, MessagesOfTheirOwnAreSplitAtTheFileName) {
    struct Case {
        std::string file, message, before, after;
        bool named;
    };
    for (const Case& c : {Case{"/d/a.dat", "Could not read record 3 of /d/a.dat: it holds 2",
                               "Could not read record 3 of ", ": it holds 2", true},
                          Case{"/d/a.dat", "The disk is full", "The disk is full", "", false},
                          Case{"", "Something failed", "Something failed", "", false}}) {
        const FileError e(c.file, c.message);
        EXPECT_EQ(e.what(), c.message);
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.namesFile(), c.named) << c.message;
        EXPECT_EQ(e.before(), c.before);
        EXPECT_EQ(e.after(), c.after);
    }
}

// Only file errors are turned into a box; any other exception is a fault of
// the program and is not dressed up as one.
TEST(FileError, ReportFileErrorsShowsFileErrorsOnly) {
    struct Recorder : Messenger {
        std::vector<std::string> shown;
        MsgResult show(const std::string& text, const std::string& title, MsgIcon, MsgButtons) override {
            shown.push_back(title + ": " + text);
            return MsgResult::Ok;
        }
    } m;
    EXPECT_TRUE(ReportFileErrors(m, [] {}));
    EXPECT_FALSE(ReportFileErrors(m, [] { throw FileError("/x", "write", ENOSPC); }));
    EXPECT_THROW(ReportFileErrors(m, [] { throw std::logic_error("bug"); }), std::logic_error);
    EXPECT_EQ(m.shown,
              (std::vector<std::string>{"File Error: Could not write /x: " + std::string(std::strerror(ENOSPC))}));
}
