// Light or dark windows from the site's setting and the desktop's preference,
// read from a fake portal on the private session bus the test runs in
// (dbus-run-session, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QStyle>
#include <QTest>
#include <optional>

#include "shell/ColourScheme.h"
#include "store/Settings.h"
#include "support/TempDir.h"

using namespace gavlin;
using gavlin::test::TempDir;

namespace {

// The portal as a separate process, as the desktop's is.
class FakePortal {
public:
    // Starts the helper named by GAVLIN_FAKE_PORTAL with the starting value and waits for its
    // "ready" line, so the portal is answering before any test reads it.
    explicit FakePortal(unsigned value) {
        process_.setProgram(QString::fromLocal8Bit(qgetenv("GAVLIN_FAKE_PORTAL")));
        process_.setArguments({QString::number(value)});
        process_.start();
        EXPECT_TRUE(process_.waitForStarted(5000));
        EXPECT_EQ(readLine(), "ready");
    }
    ~FakePortal() {
        // Closing its input tells the helper to end. A helper still running after 5 seconds is
        // killed, and the second wait reaps it.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    void change(unsigned value) {
        // Sends the new value as a line and waits for "changed", so the test checks the windows
        // only after the portal has announced the change.
        process_.write(QByteArray::number(value) + "\n");
        EXPECT_EQ(readLine(), "changed");
    }

private:
    // Waits up to 5 seconds for each chunk of output. On silence it returns the helper's standard
    // error, so the failing EXPECT_EQ shows why.
    std::string readLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(5000)) return "no answer: " + process_.readAllStandardError().toStdString();
        return process_.readLine().trimmed().toStdString();
    }
    QProcess process_;
};

// Dark means the application's window colour equals the dark palette's.
bool Dark() {
    return QApplication::palette().color(QPalette::Window) == DarkPalette().color(QPalette::Window);
}

void SetScheme(const TempDir& dir, const char* word) {
    Settings s = Settings::Load(dir.path());
    s.set("window", "colour-scheme", word);
    s.save(dir.path());
}

}  // namespace

// A light or dark setting wins, trimmed and in any case. An empty, "system" or unknown setting
// follows the portal: 1 gives dark, while 0, 2 or no portal give light.
TEST(ColourScheme, TheSettingDecidesAndSystemFollowsTheDesktop) {
    struct Case {
        const char* setting;
        std::optional<unsigned> portal;
        ColourScheme expected;
    } cases[] = {
        {"", std::nullopt, ColourScheme::Light},
        {"system", 1u, ColourScheme::Dark},
        {"", 1u, ColourScheme::Dark},
        {"system", 2u, ColourScheme::Light},
        {"system", 0u, ColourScheme::Light},
        {"light", 1u, ColourScheme::Light},
        {"dark", std::nullopt, ColourScheme::Dark},
        {" Dark ", 2u, ColourScheme::Dark},
        {"purple", 1u, ColourScheme::Dark},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseColourScheme(c.setting, c.portal), c.expected)
            << "setting \"" << c.setting << "\", portal " << (c.portal ? std::to_string(*c.portal) : "none");
}

TEST(ColourScheme, WithoutAPortalTheWindowsAreLight) {
    // The private bus must exist, yet with no portal on it the read gives no value.
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "runs in a private session bus";
    EXPECT_EQ(ReadPortalColourScheme(), std::nullopt);
    TempDir dir;
    FollowColourScheme(dir.path());
    EXPECT_EQ(AppliedColourScheme(), ColourScheme::Light);
    EXPECT_FALSE(Dark());
}

TEST(ColourScheme, ADarkDesktopGivesTheDarkPaletteUnlessTheSiteSaysLight) {
    FakePortal portal(1);
    EXPECT_EQ(ReadPortalColourScheme(), 1u);
    TempDir dir;
    FollowColourScheme(dir.path());
    EXPECT_EQ(AppliedColourScheme(), ColourScheme::Dark);
    EXPECT_TRUE(Dark());
    // The dark palette is expected together with the Fusion style.
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");

    // The site's saved setting overrides the desktop at the next FollowColourScheme call.
    SetScheme(dir, "light");
    FollowColourScheme(dir.path());
    EXPECT_EQ(AppliedColourScheme(), ColourScheme::Light);
    EXPECT_FALSE(Dark());
}

TEST(ColourScheme, TheWindowsFollowTheDesktopWhenItChanges) {
    FakePortal portal(2);
    TempDir dir;
    FollowColourScheme(dir.path());
    EXPECT_FALSE(Dark());
    portal.change(1);
    // The change reaches the application over the bus later, so the test waits on the palette
    // instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor(Dark, 5000)) << "the change to dark was not followed";
    portal.change(0);
    EXPECT_TRUE(QTest::qWaitFor([] { return !Dark(); }, 5000)) << "the change back was not followed";

    // A site that chose dark stays dark whatever the desktop says.
    SetScheme(dir, "dark");
    FollowColourScheme(dir.path());
    EXPECT_TRUE(Dark());
}
