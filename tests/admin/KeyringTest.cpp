// Passwords in the desktop's keyring, against a real GNOME Keyring in a D-Bus
// session of the test's own (tests/servers/keyring_session.sh).
#include <QComboBox>
#include <QLineEdit>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "AdminFixture.h"
#include "platform/DesktopKeyring.h"
#include "shell/ConfigExtras.h"
#include "shell/frmConfig.h"
#include "store/Accounts.h"
#include "store/AppDir.h"

namespace gavlin::test {
namespace {

// The reason why no keyring can be used here, or empty.
std::string NoKeyring() {
    // Returns the first reason found for skipping, checking the cheap conditions before touching
    // the keyring.
    if (!DesktopKeyringBuilt()) return "this build has no QtKeychain (Debian qtkeychain-qt6-dev)";
    // Lets the environment name a reason and force the skip.
    if (const char* why = std::getenv("GAVLIN_KEYRING_MISSING")) return why;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return "no D-Bus session (run through keyring_session.sh)";
    // A real write and then a blank write show the keyring accepts entries; any exception becomes
    // the reason.
    try {
        WriteDesktopKeyring("gavlin test probe", "x");
        WriteDesktopKeyring("gavlin test probe", "");
    } catch (const std::exception& e) {
        return std::string("the keyring cannot be used: ") + e.what();
    }
    // An empty string means a keyring is usable.
    return {};
}

TEST(Keyring, APasswordKeptInTheKeyringLeavesConfigDatBlankAndReachesTheOperations) {
    if (const std::string why = NoKeyring(); !why.empty()) GTEST_SKIP() << "No keyring: " << why;
    // Puts the real desktop keyring in use; SetKeyring({}) at the end puts it out of use again.
    UseDesktopKeyring();
    TempDir dir;
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3Password = "in clear";
    WriteRecord(RecordPath<ConfigRecord>(dir.path()), 1, c);
    MessageRecorder boxes;
    {
        frmConfig window(dir.path());
        Child<QComboBox>(&window, "cmbPop3PasswordFrom")->setCurrentIndex(static_cast<int>(PasswordFrom::Keyring));
        Child<QLineEdit>(&window, "txtEmailPop3Password")->setText("s3cret in the keyring");
        Click(&window, "cmdSave");
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText();
    }
    // The record's password field is left as 20 blanks, since the password lives in the keyring.
    EXPECT_EQ(ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(dir.path()), 1).EmailPop3Password,
              std::string(20, ' '));
    EXPECT_EQ(ReadDesktopKeyring(KeyringKey(dir.path(), Account::Pop3)), "s3cret in the keyring");
    EXPECT_EQ(AccountSecret(dir.path(), Account::Pop3, "").value, "s3cret in the keyring");
    // The windows' operations (Connect, Test) run off the window's thread,
    // which keeps taking events meanwhile.
    std::string fromWorker;
    // The secret is read on another thread while this one keeps handling events through qWait, for
    // up to 3000 × 10 ms = 30 s.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        try {
            fromWorker = AccountSecret(dir.path(), Account::Pop3, "").value;
        } catch (const std::exception& e) {
            fromWorker = e.what();
        }
        done = true;
    });
    for (int i = 0; i < 3000 && !done; ++i) QTest::qWait(10);
    worker.join();
    EXPECT_EQ(fromWorker, "s3cret in the keyring");

    frmConfig again(dir.path());
    EXPECT_EQ(Child<QLineEdit>(&again, "txtEmailPop3Password")->text(), "s3cret in the keyring");
    // Blanking the entry must make reading the secret fail with CredentialError, not return an
    // empty password.
    WriteDesktopKeyring(KeyringKey(dir.path(), Account::Pop3), "");
    try {
        AccountSecret(dir.path(), Account::Pop3, "");
        // Reached only if AccountSecret did not throw.
        ADD_FAILURE();
    } catch (const CredentialError& e) {
        EXPECT_EQ(std::string(e.what()).find("The POP3 password could not be read from the desktop keyring: "), 0u)
            << e.what();
    }
    SetKeyring({});
}

}  // namespace
}  // namespace gavlin::test
