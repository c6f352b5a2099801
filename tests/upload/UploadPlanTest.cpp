/*
 * These tests check the upload planning pieces without the window: wildcard matching and folder
 * listing, the manifest that records what was put for which target, and the plan of puts and
 * deletes built from it. They also cover parsing of host strings and server directory listings,
 * and where the site's pictures go. Manifest tests follow one order: Load for a target, then
 * Compact, then Starting, Accepted or Deleted, with Flush to sync.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/FileError.h"
#include "platform/FtpClient.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "support/TempDir.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

TEST(FileList, PatternsMatchNamesWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "gavlin.htm", true},
        {"*.*", "README", true},
        {"*.htm", "CAT1.HTM", true},
        {"*.htm", "cat1.html", false},
        {"cat?.htm", "cat1.htm", true},
        {"cat?.htm", "cat12.htm", false},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
    };
    // The table shows that case is ignored, that ? takes exactly one character and that * may take
    // none. A "*" pattern matches an empty name.
    for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileList, ListsOnlyRegularFilesOfTheFolderAndNeverFollowsALink) {
    TempDir d;
    PrepareApplicationDirectory(d.path());
    d.write("HTML/a.htm", "a");
    d.write("HTML/b.HTM", "b");
    d.write("secret.txt", "outside");
    fs::create_directory(d / "HTML/sub");
    // One link points at a file outside the folder and one points back at the site root. Neither
    // may be listed, nor may the subfolder.
    fs::create_symlink(d / "secret.txt", d / "HTML/link.htm");
    fs::create_symlink(d.path(), d / "HTML/up");

    auto files = BuildFileList(LocalFilesPattern(d.path()), d.path());
    // The list is sorted first because the test checks which files are listed, not their order.
    std::sort(files.begin(), files.end());
    const std::string prefix = d.path().string() + "/HTML/";
    EXPECT_EQ(files, (std::vector<std::string>{prefix + "a.htm", prefix + "b.HTM"}));

    EXPECT_EQ(BuildFileList(prefix + "*.txt", d.path()).size(), 0u);
    // A relative pattern gives relative names, and a missing folder gives an empty list rather
    // than an error.
    EXPECT_EQ(BuildFileList("HTML/a.*", d.path()), std::vector<std::string>{"HTML/a.htm"});
    EXPECT_TRUE(BuildFileList(d.path().string() + "/missing/*.*", d.path()).empty());
    // The remote name keeps only the file name, whether or not a folder is in front.
    EXPECT_EQ(RemoteName(prefix + "a.htm"), "a.htm");
    EXPECT_EQ(RemoteName("a.htm"), "a.htm");
}

TEST(Manifest, RecordsAcceptedFilesAndForgetsAnotherTarget) {
    TempDir d;
    const UploadTarget target{"ftp.example.com", "me", "www"};
    {
        Manifest m(d.path());
        m.Load(target);
        m.Compact();
        m.Starting("a.htm");
        m.Accepted("a.htm", 3, "aaa");
        m.Starting("b.htm");  // never accepted: its outcome is unknown
        m.Accepted("c.htm", 4, "ccc");
        // A deleted entry is dropped, so c.htm is not among the three entries read back.
        m.Deleted("c.htm");
        m.Accepted("d.htm", 5, "ddd");
    }
    // A line cut off by a crash is not read.
    {
        std::string text = ReadWholeFile(d / kManifestName);
        // A put line with no final newline is appended, as a crash in mid-write would leave it.
        // The entry count staying at three shows Load skips it.
        WriteWholeFile(d / kManifestName, text + "put\t9\tzzz\tcut.htm");
    }
    Manifest again(d.path());
    again.Load(target);
    const auto& e = again.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e.at("a.htm").hash, "aaa");
    EXPECT_EQ(e.at("a.htm").size, 3);
    // b.htm is kept with an empty hash: a start with no acceptance records the file with its
    // outcome unknown.
    EXPECT_EQ(e.at("b.htm").hash, "");
    EXPECT_EQ(e.at("d.htm").hash, "ddd");

    // Each target differs from the first in one of host, user or directory, and each one loads no
    // entries.
    for (auto other : {UploadTarget{"ftp.example.org", "me", "www"}, UploadTarget{"ftp.example.com", "you", "www"},
                       UploadTarget{"ftp.example.com", "me", "public"}}) {
        Manifest m(d.path());
        m.Load(other);
        EXPECT_TRUE(m.entries().empty()) << other.host << other.user << other.directory;
    }
}

// An accepted file's line is in the file when Accepted returns (a process that
// dies keeps it); its sync follows behind, and a failed sync stops the next
// line and the flush at the end with the file's name.
TEST(Manifest, LinesAreWrittenAtOnceAndASyncFailureIsReported) {
    TempDir d;
    const UploadTarget target{"h", "u", "www"};
    {
        Manifest m(d.path());
        m.Load(target);
        m.Compact();
        m.Starting(std::vector<std::string>{"a.htm", "b.htm"});
        m.Accepted("a.htm", 3, "aaa");
        // This is read before any Flush, which shows the line is already in the file.
        EXPECT_NE(ReadWholeFile(d / kManifestName).find("put\t3\taaa\ta.htm\n"), std::string::npos);
        m.Accepted("b.htm", 4, "bbb");
        m.Flush();
    }

    // A pipe takes the lines but cannot be synced (EINVAL), as a disk that fails would not be.
    Manifest m(d.path());
    m.Load(target);
    m.Compact();
    const fs::path file = d / kManifestName;
    // The manifest is replaced by a FIFO with a nonblocking reader open, so writes go through but
    // the sync fails with EINVAL.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    m.Accepted("a.htm", 3, "aaa");
    // Flush is tried twice to show that the failure is reported again and not only the first time.
    for (int i = 0; i < 2; ++i) {
        try {
            m.Flush();
            ADD_FAILURE() << "no sync failure";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), "Could not sync " + file.string() + ": " + std::strerror(EINVAL));
        }
    }
    // Once a sync has failed, the next Accepted and Starting calls throw as well.
    EXPECT_THROW(m.Accepted("b.htm", 4, "bbb"), FileError);
    EXPECT_THROW(m.Starting("c.htm"), FileError);
    ::close(reader);
}

TEST(Manifest, PlanSendsNewAndChangedFilesAndDeletesOnlyWhatGavlinPut) {
    TempDir d;
    PrepareApplicationDirectory(d.path());
    d.write("HTML/same.htm", "same");
    d.write("HTML/changed.htm", "new text");
    d.write("HTML/new.htm", "new");
    d.write("HTML/unknown.htm", "x");
    Manifest m(d.path());
    m.Load(UploadTarget{"h", "u", ""});
    m.Compact();
    // same.htm is recorded with its real hash, and changed.htm with same.htm's hash, so its
    // contents no longer match. unknown.htm only started. closed.htm is recorded but has no file
    // here.
    m.Accepted("same.htm", 4, FileHash(d / "HTML/same.htm"));
    m.Accepted("changed.htm", 8, FileHash(d / "HTML/same.htm"));
    m.Starting("unknown.htm");
    m.Accepted("closed.htm", 10, "0123");

    const auto files = BuildFileList(LocalFilesPattern(d.path()), d.path());
    auto names = [](const UploadPlan& p) {
        std::vector<std::string> n;
        for (const auto& put : p.puts) n.push_back(put.name);
        std::sort(n.begin(), n.end());
        return n;
    };
    UploadPlan changed = MakeUploadPlan(files, d.path(), m, true);
    // same.htm matches and is skipped; unknown.htm goes because its earlier outcome is unknown.
    // closed.htm was put by Gavlin and is gone here, so it is deleted.
    EXPECT_EQ(names(changed), (std::vector<std::string>{"changed.htm", "new.htm", "unknown.htm"}));
    EXPECT_EQ(changed.deletes, std::vector<std::string>{"closed.htm"});

    // A full upload puts all four local files and deletes nothing, not even closed.htm.
    UploadPlan full = MakeUploadPlan(files, d.path(), m, false);
    EXPECT_EQ(full.puts.size(), 4u);
    EXPECT_TRUE(full.deletes.empty());
}

TEST(FtpHost, PlainNamesAndUrls) {
    struct Case {
        const char* host;
        const char* url;
        FtpServer::Security security;
    } cases[] = {
        {"ftp.example.com", "ftp://ftp.example.com:21", FtpServer::Security::None},
        {"127.0.0.1:2121", "ftp://127.0.0.1:2121", FtpServer::Security::None},
        {"ftps://ftp.example.com", "ftps://ftp.example.com:990", FtpServer::Security::Implicit},
        {"FTPS://127.0.0.1:4990/", "ftps://127.0.0.1:4990", FtpServer::Security::Implicit},
        {"ftp://ftp.example.com", "ftp://ftp.example.com:21", FtpServer::Security::Explicit},
        {"ftp://127.0.0.1:2121", "ftp://127.0.0.1:2121", FtpServer::Security::Explicit},
    };
    for (const auto& c : cases) {
        auto s = ParseFtpHost(c.host);
        ASSERT_TRUE(s) << c.host;
        EXPECT_EQ(s->url, c.url);
        EXPECT_EQ(s->security, c.security) << c.host;
    }
    // These are refused: an empty host, a port missing, out of range or followed by letters,
    // another scheme, a blank, a scheme with no host, and a path.
    for (const char* bad : {"", "host:", "host:99999", "host:21x", "http://host", "a b", "ftp://", "h/x"})
        EXPECT_FALSE(ParseFtpHost(bad)) << bad;
}

// A manifest written when the site's folder was part of the target still
// serves the same server, user and directory from any folder.
TEST(Manifest, AnEarlierManifestWithTheSitesFolderStillCounts) {
    TempDir d;
    WriteWholeFile(d / kManifestName,
                   "gavlin-ftp-manifest 1\nhost\tftp.example.com\nuser\tme\ndirectory\twww\n"
                   "local\t/old/place/HTML\nput\t3\taaa\ta.htm\n");
    Manifest m(d.path());
    // The old local line does not stop the manifest from matching a target with the same host,
    // user and directory.
    m.Load(UploadTarget{"ftp.example.com", "me", "www"});
    ASSERT_EQ(m.entries().size(), 1u);
    EXPECT_EQ(m.entries().at("a.htm").hash, "aaa");
    m.Compact();
    // Compact rewrites the file without the old local line.
    EXPECT_EQ(ReadWholeFile(d / kManifestName).find("local"), std::string::npos);
}

TEST(UploadRun, ListingsOfTheCommonServers) {
    const std::string listing =
        // MLSD
        "type=file;size=1234;modify=20300601120000; a.htm\r\n"
        "type=dir;size=4096;modify=20300601120000; sub\r\n"
        "type=cdir; .\r\n"
        "Type=File;Size=7;Modify=20300601120000; with blank.htm\r\n"
        // LIST, long form (FTP servers, SFTP)
        "-rw-r--r--    1 owner    group          42 Jun 01 12:00 b.htm\r\n"
        "-rw-r--r-- 1 1000 1000 0 Jun  1  2029 two  blanks.htm\n"
        "drwxr-xr-x 2 owner group 4096 Jun 01 12:00 folder\n"
        "lrwxrwxrwx 1 owner group 5 Jun 01 12:00 link -> a.htm\n"
        "total 12\n";
    // Only type=file MLSD entries and LIST lines starting with '-' count, and MLSD fact names are
    // read regardless of case. Names keep their inner blanks, even two in a row, and lines may end
    // in CRLF or LF.
    const auto files = ParseListing(listing);
    const std::vector<std::pair<std::string, long long>> expected = {
        {"a.htm", 1234}, {"with blank.htm", 7}, {"b.htm", 42}, {"two  blanks.htm", 0}};
    EXPECT_EQ(files, expected);
    // The temporary name hides the file behind a leading dot and marks it with a .part suffix.
    EXPECT_EQ(TemporaryName("a.htm"), ".gavlin-a.htm.part");
}

namespace gavlin::test {
namespace {

// The site's pictures go with its pages, into the server's "pictures" folder
// and before the pages; a picture gone here is deleted there.
TEST(PicturePlan, PicturesOfTheSiteGoIntoTheirFolderFirstAndGoWhenGoneHere) {
    TempDir d;
    PrepareApplicationDirectory(d.path());
    d.write("HTML/abcdefgh.htm", "page");
    std::filesystem::create_directories(d / "HTML/pictures");
    d.write("HTML/pictures/abcdefgh.jpg", "big");
    d.write("HTML/pictures/abcdefgh-400.jpg", "small");
    // The .tmp file left by a cut-off write is not a site picture, so two pictures are found.
    d.write("HTML/pictures/abcdefgh.jpg.tmp", "cut off");

    const std::string pattern = LocalFilesPattern(d.path());
    const auto pictures = SitePictureFiles(pattern, d.path());
    EXPECT_EQ(pictures.size(), 2u);
    // A pattern outside the site's HTML folder finds no pictures.
    EXPECT_TRUE(SitePictureFiles(d.path().string() + "/elsewhere/*.*", d.path()).empty());

    Manifest manifest(d.path());
    manifest.Load({"h", "u", "www"});
    manifest.Compact();
    const UploadPlan plan = MakeUploadPlan(BuildFileList(pattern, d.path()), d.path(), manifest, true, pictures);
    std::vector<std::string> names;
    for (const auto& p : plan.puts) names.push_back(p.name);
    // Only the first two names, the pictures, are sorted. Their order between themselves is not
    // checked, but both must come before the page.
    std::sort(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, (std::vector<std::string>{"pictures/abcdefgh-400.jpg", "pictures/abcdefgh.jpg", "abcdefgh.htm"}));
    // Every put is marked accepted so that the next plan treats these files as Gavlin's to delete.
    for (const auto& p : plan.puts) manifest.Accepted(p.name, p.size, p.hash);
    manifest.Flush();
    // For a file in a subfolder the temporary name is made inside that same folder.
    EXPECT_EQ(TemporaryName("pictures/abcdefgh.jpg"), "pictures/.gavlin-abcdefgh.jpg.part");

    std::filesystem::remove(d / "HTML/pictures/abcdefgh.jpg");
    std::filesystem::remove(d / "HTML/pictures/abcdefgh-400.jpg");
    std::filesystem::remove(d / "HTML/abcdefgh.htm");
    d.write("HTML/other.htm", "page");
    const UploadPlan after =
        MakeUploadPlan(BuildFileList(pattern, d.path()), d.path(), manifest, true, SitePictureFiles(pattern, d.path()));
    // With the page and both pictures removed here, all three are deleted from the server.
    std::vector<std::string> deletes = after.deletes;
    std::sort(deletes.begin(), deletes.end());
    EXPECT_EQ(deletes,
              (std::vector<std::string>{"abcdefgh.htm", "pictures/abcdefgh-400.jpg", "pictures/abcdefgh.jpg"}));

    // A check of the server's listing looks for pages only: a picture is not in that folder.
    UploadPlan::Put picture;
    picture.name = "pictures/abcdefgh.jpg";
    // Given an empty listing, no picture is reported missing, because only the pages' folder is
    // listed.
    EXPECT_TRUE(MissingOnServer({picture}, "").empty());
}

}  // namespace
}  // namespace gavlin::test
