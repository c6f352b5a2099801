// What Gavlin does to keep the operator's secrets and the visitors' data on
// this machine: the modes of the files and folders it makes, the modes and
// owners a rewrite keeps, the warning for a site open to other local users,
// and when a log-on counts as clear text on the network.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "cli/Cli.h"
#include "closeout/CloseoutFixture.h"
#include "mail/ConsumedIds.h"
#include "platform/ClearTextLogon.h"
#include "platform/Locations.h"
#include "store/AppDir.h"
#include "store/Journal.h"
#include "store/RecordFile.h"
#include "store/SiteLock.h"
#include "support/TempDir.h"
#include "upload/UploadPlan.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

struct Owner {
    uid_t uid;
    gid_t gid;
};
Owner OwnerOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

// Sets the process's umask for the guard's lifetime.
class Umask {
public:
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Command(const std::string& command, const fs::path& dir) {
    std::ostringstream out, err;
    const int status = RunCommand(command, dir, out, err, {});
    return {status, out.str(), err.str()};
}

// A site with one ended and one open auction, a user and a category.
void SiteWithAnEndedAuction(const fs::path& dir) {
    PrepareApplicationDirectory(dir);
    CategoryRecord c;
    c.CatName = "Toys";
    AppendRecord(RecordPath<CategoryRecord>(dir), c);
    AppendRecord(RecordPath<UserRecord>(dir), User("Seller", "seller@example.com"));
    AuctionRecord ended = EndedAuction("old");
    ended.HighBidder = "buyer@example.com";
    ended.HighPrice = "7";
    AppendRecord(RecordPath<AuctionRecord>(dir), ended);
    AuctionRecord open = OpenAuction("new");
    open.FileName = "abcdefgh.htm";
    AppendRecord(RecordPath<AuctionRecord>(dir), open);
}

std::vector<fs::path> FilesEndingWith(const fs::path& dir, const std::string& suffix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e.path());
    }
    return out;
}

}  // namespace

// Every file Gavlin makes that holds passwords, visitors' data or mail is the
// operator's alone, whatever the umask; the generated pages follow the umask,
// as they are published anyway.
TEST(Security, ModesOfNewFiles) {
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        Umask guard(mask);
        const mode_t privateMode = 0600;
        const mode_t pageMode = 0666 & ~mask;
        TempDir d;
        SiteWithAnEndedAuction(d.path());

        ASSERT_EQ(Command("maintenance", d.path()).status, 0);
        ASSERT_EQ(Command("make-all", d.path()).status, 0);
        const auto notices = FilesEndingWith(d.path(), ".out");
        ASSERT_EQ(notices.size(), 2u);

        struct Case {
            fs::path file;
            mode_t mode;
        };
        std::vector<Case> cases = {
            {d / "config.dat", privateMode},    {d / "category.dat", privateMode},
            {d / "reguser.dat", privateMode},   {d / "auctions.dat", privateMode},
            {d / "gavlin.lock", privateMode},   {notices[0], privateMode},
            {notices[1], privateMode},          {d / (std::to_string(Now().year) + ".old"), privateMode},
            {d / "HTML/gavlin.htm", pageMode},  {d / "HTML/cat1.htm", pageMode},
            {d / "HTML/abcdefgh.htm", pageMode}};

        // The page commands make missing record files empty.
        TempDir bare;
        PrepareApplicationDirectory(bare.path());
        ASSERT_EQ(Command("make-main", bare.path()).status, 0);
        cases.push_back({bare / "category.dat", privateMode});

        // The work files of retrieval and upload.
        AppendToFile(d / kConsumedIdsFile, "id1\nid2\n");
        cases.push_back({d / kConsumedIdsFile, privateMode});
        // A copy left by a crash, open to all, does not pass its mode on.
        WriteWholeFile(d / (std::string(kManifestName) + ".tmp"), "left over", 0666);
        ::chmod((d / (std::string(kManifestName) + ".tmp")).c_str(), 0666);
        Manifest manifest(d.path());
        manifest.Load(UploadTarget{"h", "u", "www"});
        manifest.Compact();
        cases.push_back({d / kManifestName, privateMode});
        {
            SiteLock lock = LockSite(d.path());
            Journal journal(d.path());
            EXPECT_EQ(ModeOf(d / kJournalFileName), privateMode);
            EXPECT_EQ(ModeOf(journal.staging()), mode_t(0700) & ~mask);
        }
        for (const Case& c : cases) EXPECT_EQ(ModeOf(c.file), c.mode) << c.file;
    }
}

// A rewrite through a copy (record removal, the maintenance run's compaction,
// the id files, the manifest) keeps the mode the operator gave the file, and
// its owner and group.
TEST(Security, RewritesKeepModeAndOwner) {
    struct Case {
        const char* name;
        fs::path file;
        std::function<void(const fs::path&dir)> make, rewrite;
    };
    const std::vector<Case> cases = {
        {"record removal", "category.dat",
         [](const fs::path& dir) {
             CategoryRecord c;
             AppendRecord(RecordPath<CategoryRecord>(dir), c);
             AppendRecord(RecordPath<CategoryRecord>(dir), c);
         },
         [](const fs::path& dir) { RemoveRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir), 1); }},
        {"maintenance compaction", "auctions.dat", SiteWithAnEndedAuction,
         [](const fs::path& dir) { ASSERT_EQ(Command("maintenance", dir).status, 0); }},
        {"consumed ids", kConsumedIdsFile, [](const fs::path& dir) { AppendToFile(dir / kConsumedIdsFile, "a\nb\n"); },
         [](const fs::path& dir) { ForgetConsumedIds(dir, {"a"}); }},
        {"replacement", "passed.ids", [](const fs::path& dir) { WriteWholeFile(dir / "passed.ids", "x\n"); },
         [](const fs::path& dir) { ReplaceFileAtomically(dir / "passed.ids", dir / "passed.ids.tmp", "y\n"); }},
        {"manifest", kManifestName,
         [](const fs::path& dir) {
             Manifest m(dir);
             m.Load(UploadTarget{"h", "u", "www"});
             m.Compact();
         },
         [](const fs::path& dir) {
             Manifest m(dir);
             m.Load(UploadTarget{"other", "u", "www"});
             m.Compact();
         }},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0600)}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(mode));
            TempDir d;
            c.make(d.path());
            const fs::path file = d.path() / c.file;
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
            // Only root can give a file to someone else; then the rewrite must keep that owner.
            if (root) {
                ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            }
            const Owner before = OwnerOf(file);
            const std::string content = ReadWholeFile(file);
            c.rewrite(d.path());
            ASSERT_TRUE(fs::exists(file));
            EXPECT_NE(ReadWholeFile(file), content) << "no rewrite happened";
            EXPECT_EQ(ModeOf(file), mode);
            EXPECT_EQ(OwnerOf(file).uid, before.uid);
            EXPECT_EQ(OwnerOf(file).gid, before.gid);
        }
    }
}

// The data folder made on the first start is the operator's alone; the folders
// above it and an existing folder are left as they are.
TEST(Security, FolderModes) {
    Umask guard(022);
    TempDir d;
    const fs::path site = d / "share/gavlin";
    ASSERT_FALSE(CheckApplicationDirectory(site, true));
    EXPECT_EQ(ModeOf(site), mode_t(0700));
    EXPECT_EQ(ModeOf(d / "share"), mode_t(0755));
    const fs::path trailing = d / "other/gavlin/";
    ASSERT_FALSE(CheckApplicationDirectory(trailing, true));
    EXPECT_EQ(ModeOf(d / "other/gavlin"), mode_t(0700));

    const fs::path existing = d / "existing";
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ASSERT_FALSE(CheckApplicationDirectory(existing, true));
    Command("make-all", existing);
    EXPECT_EQ(ModeOf(existing), mode_t(0755));
}

// A site that other local users can read is named once on standard error,
// with the command that closes it; nothing is changed behind the operator's back.
TEST(Security, WarnsOfASiteOthersCanRead) {
    struct Case {
        mode_t folder, config;
        std::string expected;  // with DIR for the folder
    };
    const std::string start = "Warning: ";
    const std::string rest =
        " by other users of this computer; it holds the mail and FTP passwords and the visitors' data. "
        "To keep it to yourself: ";
    const std::string middle = " can be read" + rest;
    const std::string changed = " can be read and changed" + rest;
    const std::vector<Case> cases = {
        {0700, 0600, ""},
        {0700, 0644, start + "The file DIR/config.dat" + middle + "chmod 600 DIR/config.dat\n"},
        {0700, 0640, start + "The file DIR/config.dat" + middle + "chmod 600 DIR/config.dat\n"},
        {0755, 0600, start + "The folder DIR" + middle + "chmod 700 DIR\n"},
        {0711, 0600, start + "The folder DIR" + middle + "chmod 700 DIR\n"},
        {0750, 0604,
         start + "The folder DIR and its config.dat" + middle + "chmod 700 DIR and chmod 600 DIR/config.dat\n"},
        {0701, 0620,
         start + "The folder DIR and its config.dat" + changed + "chmod 700 DIR and chmod 600 DIR/config.dat\n"},
        {0777, 0600, start + "The folder DIR" + changed + "chmod 700 DIR\n"},
        {0730, 0600, start + "The folder DIR" + changed + "chmod 700 DIR\n"},
        {0700, 0602, start + "The file DIR/config.dat" + changed + "chmod 600 DIR/config.dat\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.folder) + " " + std::to_string(c.config));
        TempDir d;
        PrepareApplicationDirectory(d.path());
        ASSERT_EQ(::chmod((d / "config.dat").c_str(), c.config), 0);
        ASSERT_EQ(::chmod(d.path().c_str(), c.folder), 0);
        std::string expected = c.expected;
        for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;)
            expected.replace(at, 3, d.path().string());
        const Outcome r = Command("make-main", d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(ModeOf(d.path()), c.folder);
        EXPECT_EQ(ModeOf(d / "config.dat"), c.config);
        ::chmod(d.path().c_str(), 0700);
    }
}

TEST(Security, ClearTextLogOnIsWarnedOfBeyondThisMachine) {
    struct Case {
        const char* field;
        bool plain;
        const char* host;  // the warning's host; nullptr: no warning
    };
    for (const Case& c : {
             Case{"mail.example.com", true, "mail.example.com"},
             Case{" Mail.Example.com:2525 ", true, "mail.example.com"},
             Case{"192.0.2.7:110", true, "192.0.2.7"},
             Case{"[2001:db8::1]:110", true, "2001:db8::1"},
             Case{"2001:db8::1", true, "2001:db8::1"},
             Case{"127.evil.example", true, "127.evil.example"},
             Case{"127.0.0.1.example.com", true, "127.0.0.1.example.com"},
             Case{"128.0.0.1", true, "128.0.0.1"},
             Case{"mail.example.com", false, nullptr},
             Case{"pop3s://mail.example.com", false, nullptr},
             Case{"127.0.0.1", true, nullptr},
             Case{"127.0.0.1:2110", true, nullptr},
             Case{"127.1.2.3", true, nullptr},
             Case{"localhost:21", true, nullptr},
             Case{"LOCALHOST.", true, nullptr},
             Case{"[::1]:110", true, nullptr},
             Case{"::1", true, nullptr},
             Case{"[::ffff:127.0.0.1]", true, nullptr},
             Case{"", true, nullptr},
         }) {
        SCOPED_TRACE(c.field);
        const auto warning = ClearTextLogonWarning("POP3", c.field, c.plain);
        ASSERT_EQ(warning.has_value(), c.host != nullptr);
        if (c.host) {
            const std::string h = c.host;
            EXPECT_EQ(*warning, "Warning: the POP3 password goes to " + h +
                                    " in clear text; write the host as pop3s://" + h + " (or pop3://" + h +
                                    ") to log on over TLS.");
        }
    }
    EXPECT_EQ(*ClearTextLogonWarning("FTP", "ftp.example.com:21", true),
              "Warning: the FTP password goes to ftp.example.com in clear text; write the host as "
              "ftps://ftp.example.com (or ftp://ftp.example.com) to log on over TLS.");
}
