// An exception other than a file error inside a window's work (out of
// memory, a file-system error of the standard library) or inside a window's
// own handler shows a box with its cause, and the program goes on. Its own
// main: the program's application object is what catches the handlers'.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/QtMessenger.h"
#include "shell/BackgroundRun.h"
#include "support/MessageRecorder.h"

using namespace gavlin;
using gavlin::test::MessageRecorder;

namespace {

struct Thrower {
    const char* what;
    std::function<void()> raise;
    const char* shown;  // part of the box's text
};

const Thrower kThrowers[] = {
    {"out of memory", [] { throw std::bad_alloc(); }, "not enough memory"},
    {"filesystem_error",
     [] {
         throw std::filesystem::filesystem_error("cannot copy", "/site/HTML/x.htm",
                                                 std::make_error_code(std::errc::io_error));
     },
     "/site/HTML/x.htm"},
    {"runtime_error", [] { throw std::runtime_error("odd state"); }, "odd state"},
    {"not an exception", [] { throw 7; }, "unexpected error"},
};

}  // namespace

TEST(UnexpectedError, AWindowsWorkThatThrowsShowsABoxAndTheProgramGoesOn) {
    for (const Thrower& t : kThrowers) {
        SCOPED_TRACE(t.what);
        QWidget window;
        MessageRecorder boxes;
        bool done = false;
        // done passes on what it does not handle, as the windows' do.
        BackgroundRun::Start(
            &window, {}, [&t](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>&) { t.raise(); },
            [&done](std::exception_ptr error) {
                done = true;
                if (error) std::rethrow_exception(error);
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown().empty(); }, 5000));
        EXPECT_TRUE(done);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_NE(boxes.lastText().find(t.shown), std::string::npos) << boxes.lastText();
        EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Critical);
    }
}

TEST(UnexpectedError, AWindowsHandlerThatThrowsShowsABoxAndTheProgramGoesOn) {
    for (const Thrower& t : kThrowers) {
        SCOPED_TRACE(t.what);
        QPushButton button("Go");
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            if (++clicks == 1) t.raise();
        });
        button.show();
        MessageRecorder boxes;
        // A handler run by the event loop. (Driven by a real mouse click, the
        // widgets library, built without unwinding, would leave its copies of
        // the event behind, and the leak check would blame this test.)
        QTimer::singleShot(0, &button, [&] { emit button.clicked(); });
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_NE(boxes.lastText().find(t.shown), std::string::npos) << boxes.lastText();
        QTest::mouseClick(&button, Qt::LeftButton);  // still working
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(boxes.shown().size(), 1u);
    }
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
