/*
 * Checks that each of four admin windows refuses to save while the site folder is locked, and
 * saves with the same click once the lock is gone. For each case the test opens the window on a
 * fresh folder, types into one line box, takes the folder's lock itself and clicks the save
 * button. It then expects exactly one message box naming this test's own process id and the
 * folder, and the target file unchanged. After the lock is released, the second click must create
 * or change that file.
 */
#include <unistd.h>

#include <QLineEdit>
#include <functional>
#include <memory>
#include <optional>

#include "AdminFixture.h"
#include "admin/frmAuctionEdit.h"
#include "admin/frmCategory.h"
#include "admin/frmUserEdit.h"
#include "shell/frmConfig.h"
#include "store/SiteLock.h"

namespace gavlin::test {
namespace {

// While another holder has the directory, a save says so in a box and
// writes nothing; once the directory is free the same click saves.
TEST(BusyDirectory, WindowSavesSayItAndDoNothing) {
    struct Case {
        const char* window;
        std::function<QWidget*(const std::filesystem::path&)> open;
        const char* box;  // a line box to type into first
        const char* button;
        const char* file;
    };
    const Case cases[] = {
        {"frmCategory", [](const auto& d) { return new frmCategory(d); }, "txtCatName", "cmdAdd", "category.dat"},
        {"frmUserEdit", [](const auto& d) { return new frmUserEdit(d); }, "txtRealName", "cmdAdd", "reguser.dat"},
        {"frmAuctionEdit", [](const auto& d) { return new frmAuctionEdit(d); }, "txtItemName", "cmdAddNew",
         "auctions.dat"},
        {"frmConfig", [](const auto& d) { return new frmConfig(d); }, "txtEmailUserName", "cmdSave", "config.dat"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Every window gets a config.dat of exactly one record's length. For the frmConfig case
        // this is also the content its save must change.
        WriteWholeFile(dir / "config.dat", std::string(ConfigRecord::Length, 'c'));
        std::unique_ptr<QWidget> window(c.open(dir.path()));
        window->show();
        Child<QLineEdit>(window.get(), c.box)->clear();
        QTest::keyClicks(Child<QLineEdit>(window.get(), c.box), "Lamp");
        // In a fresh folder the target file may not exist yet; "before" is then empty, and the
        // first click must not create the file.
        const bool existed = dir.exists(c.file);
        const std::string before = existed ? dir.read(c.file) : "";
        MessageRecorder boxes;
        // The lock is held in an optional so it can be dropped halfway through; since this process
        // holds it, the box must name getpid().
        std::optional<SiteLock> held(LockSite(dir.path()));
        Click(window.get(), c.button);
        ASSERT_EQ(boxes.shown().size(), 1u) << c.window;
        EXPECT_NE(boxes.lastText().find("is in use by another Gavlin process " + std::to_string(::getpid())),
                  std::string::npos)
            << c.window << ": " << boxes.lastText();
        EXPECT_NE(boxes.lastText().find(dir.path().string()), std::string::npos) << boxes.lastText();
        EXPECT_EQ(dir.exists(c.file), existed) << c.window;
        if (existed) {
            EXPECT_EQ(dir.read(c.file), before) << c.window;
        }

        // Releasing the lock here is what lets the second click succeed.
        held.reset();
        boxes.clear();
        Click(window.get(), c.button);
        // Both existence and a change are required, so a save that writes nothing, or the same
        // bytes, fails.
        EXPECT_TRUE(dir.exists(c.file) && dir.read(c.file) != before) << c.window << " did not save when free";
    }
}

}  // namespace
}  // namespace gavlin::test
