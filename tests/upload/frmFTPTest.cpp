// The FTP window as a real widget on the offscreen platform, against a real server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "UploadFixture.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/frmMain.h"
#include "store/NoticeSettings.h"
#include "support/MessageRecorder.h"
#include "upload/frmFTP.h"

using namespace gavlin;
using namespace gavlin::test;
namespace fs = std::filesystem;

namespace {

// Every text the status label painted, with the time it appeared.
class StatusWatch : public QObject {
public:
    explicit StatusWatch(QLabel* label) : label_(label) { label->installEventFilter(this); }
    struct Seen {
        std::string text;
        qint64 ms;
    };
    std::vector<Seen> seen;
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& s : seen) t.push_back(s.text);
        return t;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            std::string text = label_->text().toStdString();
            if (seen.empty() || seen.back().text != text) seen.push_back({text, clock_.elapsed()});
        }
        return false;
    }

private:
    QLabel* label_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(10);
    }
    return true;
}

bool Idle(frmFTP& w) {
    return w.lblStatus->text() == "Idle..." && w.cmdPutFiles->isEnabled();
}

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

frmFTP* OpenFtpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmFTP" && w->isVisible()) return qobject_cast<frmFTP*>(w);
    return nullptr;
}

// For the tests that do not watch the window's pace: a fifth of a second
// between steps instead of one or two seconds, long enough for each status to
// be painted.
class QuickSteps {
public:
    QuickSteps() : before_(frmFTP::SetStepPauses({200, 200})) {}
    ~QuickSteps() { frmFTP::SetStepPauses(before_); }

private:
    frmFTP::StepPauses before_;
};

}  // namespace

// The longest gap between the ticks of a 20 ms timer on the window's thread:
// how long its event loop was kept from running.
struct LoopWatch {
    QElapsedTimer loop;
    qint64 last = 0, longest = 0;
    QTimer beat;
    LoopWatch() {
        loop.start();
        QObject::connect(&beat, &QTimer::timeout, [this] {
            longest = std::max(longest, loop.elapsed() - last);
            last = loop.elapsed();
        });
        beat.start(20);
    }
};

TEST(frmFTP, OpensFromTheMenuWithTheConfiguredBoxesAndWritesNothingBack) {
    TempDir site;
    SetFtpConfig(site.path(), "ftp.example.com", "me", "pw", "public_html");
    const std::string config = site.read("config.dat");
    SetApplicationDirectory(site.path());
    InstallUploadCommands();
    frmMain main;
    main.show();
    QAction* item = main.findChild<QAction*>("mnuFTP");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), "&FTP HTML files to Server");
    item->trigger();

    QPointer<frmFTP> w = OpenFtpWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(main.isEnabled());
    EXPECT_EQ(w->windowTitle(), "FTP Upload Files to Server");
    EXPECT_EQ(w->txtHost->text(), "ftp.example.com");
    EXPECT_EQ(w->txtLogonName->text(), "me");
    EXPECT_EQ(w->txtLogonPassword->text(), "pw");
    EXPECT_EQ(w->txtDst->text(), "public_html");
    EXPECT_EQ(w->txtSrc->text().toStdString(), site.path().string() + "/HTML/*.*");
    EXPECT_EQ(w->lblStatus->text(), "Idle...");
    EXPECT_EQ(w->cmdPutFiles->text(), "&FTP Files ");
    EXPECT_EQ(w->cmdCancel->text(), "&Cancel");
    EXPECT_EQ(w->chkChanged->text(), "&Only changed files");
    EXPECT_FALSE(w->chkChanged->isChecked());
    EXPECT_TRUE(w->StepState().isEmpty());

    w->txtHost->setText("elsewhere.example.com");
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(site.read("config.dat"), config);
}

TEST(frmFTP, MessagesBeforeConnecting) {
    FtpTestServer server;
    MessageRecorder boxes;
    {
        TempDir site;
        PointAt(site.path(), server);
        frmFTP w(site.path());
        w.show();
        w.txtSrc->setText("  " + w.txtSrc->text() + "  ");
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "No files to send!");
        EXPECT_EQ(w.txtSrc->text().toStdString(), site.path().string() + "/HTML/*.*");
        EXPECT_TRUE(w.cmdPutFiles->isEnabled());
    }
    boxes.clear();
    for (const char* box : {"txtHost", "txtLogonName", "txtLogonPassword", "txtSrc"}) {
        TempDir site;
        PointAt(site.path(), server);
        WritePage(site, "a.htm", "a");
        frmFTP w(site.path());
        w.show();
        QLineEdit* edit = w.findChild<QLineEdit*>(box);
        edit->setText(std::string(box) == "txtSrc" ? w.txtSrc->text() : "   ");
        if (std::string(box) == "txtSrc") continue;  // a pattern is never blank when it lists files
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), 1u) << box;
        EXPECT_EQ(boxes.shown()[0].text, "Please fill in all of the boxes");
        EXPECT_EQ(boxes.shown()[0].title, "Missing Data");
        EXPECT_EQ(w.lblStatus->text(), "Idle...");
        boxes.clear();
    }
    EXPECT_EQ(server.count("<- USER"), 0);
}

TEST(frmFTP, UploadsStepByStepThenOnlyWhatChanged) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "first");
    WritePage(site, "b.htm", "second");
    WritePage(site, "c.htm", "third");
    frmFTP w(site.path());
    w.show();
    StatusWatch watch(w.lblStatus);
    const auto files = BuildFileList(w.txtSrc->text().toStdString(), site.path());

    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    EXPECT_FALSE(w.cmdPutFiles->isEnabled());
    EXPECT_EQ(w.StepState(), "CONNECT");
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); })) << w.lblStatus->text().toStdString();

    std::vector<std::string> expected = {"Connecting...", "Changing directory..."};
    for (const auto& f : files) expected.push_back("Putting " + f);
    expected.push_back("Idle...");
    EXPECT_EQ(watch.texts(), expected);
    // Each step runs a second after the one before has finished.
    for (std::size_t i = 1; i < watch.seen.size(); ++i)
        EXPECT_GE(watch.seen[i].ms - watch.seen[i - 1].ms, 950) << watch.seen[i].text;
    EXPECT_EQ(ServerFile(server, "www/a.htm"), "first");
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "second");
    EXPECT_EQ(ServerFile(server, "www/c.htm"), "third");
    EXPECT_EQ(server.count("<- USER"), 1);
    // Beside the status: how it went.
    EXPECT_EQ(w.lblProgress->text(), "3 files sent");

    // Only changed files: b changed, c gone; a file Gavlin did not put stays.
    QuickSteps quick;
    WritePage(site, "b.htm", "second, changed");
    fs::remove(site / "HTML/c.htm");
    WriteWholeFile(server.root() / "www/theirs.htm", "theirs");
    watch.seen.clear();
    w.chkChanged->setChecked(true);
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
    EXPECT_EQ(watch.texts(),
              (std::vector<std::string>{"Connecting...", "Changing directory...",
                                        "Putting " + (site / "HTML/b.htm").string(), "Deleting c.htm", "Idle..."}));
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "second, changed");
    EXPECT_EQ(w.lblProgress->text(), "1 file sent, 1 deleted");
    EXPECT_FALSE(fs::exists(server.root() / "www/c.htm"));
    EXPECT_EQ(ServerFile(server, "www/theirs.htm"), "theirs");
}

TEST(frmFTP, ErrorsShowTheClientsTextAndEndReadyForAnotherTry) {
    QuickSteps quick;
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "a");
    {
        frmFTP w(site.path());
        w.show();
        w.txtLogonPassword->setText("wrong");
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return w.cmdPutFiles->isEnabled(); }));
        EXPECT_TRUE(w.lblStatus->text().startsWith("AsyncError: ")) << w.lblStatus->text().toStdString();
        EXPECT_GT(w.lblStatus->text().size(), 12);
        EXPECT_EQ(w.StepState(), "CONNECT");
        // The line that stays says in words what stopped: the server, the step, its reply.
        EXPECT_EQ(w.lblProgress->text(),
                  "The upload stopped (0 of 1 file sent): " + w.lblStatus->text().mid(QString("AsyncError: ").size()));
        EXPECT_TRUE(
            w.lblProgress->text().contains(QString::fromStdString(server.hostPort() + ": logging on as gavlin: 530")))
            << w.lblProgress->text().toStdString();
        // Ready for another try, which works with the right password.
        w.txtLogonPassword->setText(FtpTestServer::kPassword);
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
        EXPECT_EQ(ServerFile(server, "www/a.htm"), "a");
    }
    {
        frmFTP w(site.path());
        w.show();
        StatusWatch watch(w.lblStatus);
        w.txtDst->setText("missing");
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
        auto texts = watch.texts();
        ASSERT_EQ(texts.size(), 5u);
        EXPECT_EQ(texts[1], "Changing directory...");
        EXPECT_EQ(texts[2].rfind("AsyncError: ", 0), 0u) << texts[2];
        EXPECT_EQ(texts[3], "Disconnecting...");
        EXPECT_EQ(texts[4], "Idle...");
        // The error stays in view after the end.
        EXPECT_EQ(w.lblProgress->text().toStdString(),
                  "The upload stopped (0 of 1 file sent): " + texts[2].substr(std::string("AsyncError: ").size()));
        EXPECT_NE(texts[2].find(": changing to the directory missing: 550 "), std::string::npos) << texts[2];
    }
    {
        // A connection that drops in the middle of the page, every time it is tried.
        FtpTestServer::Options options;
        options.dropAfter = 0;
        options.dropTimes = 10;
        FtpTestServer dropping(options);
        TempDir other;
        PointAt(other.path(), dropping, "");
        WritePage(other, "a.htm", std::string(1 << 20, 'a'));
        setenv("GAVLIN_RETRY_DELAY_MS", "50", 1);
        frmFTP w(other.path());
        w.show();
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
        unsetenv("GAVLIN_RETRY_DELAY_MS");
        EXPECT_EQ(w.lblProgress->text().toStdString(), "The upload stopped (0 of 1 file sent): " + dropping.hostPort() +
                                                           ": sending a.htm: the server closed the connection");
    }
}

// With the window's one connection, a page the server refuses holds up no
// other page; the end names it with the server's words.
TEST(frmFTP, ARefusedPageIsSetAsideAndTheOthersGo) {
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    fs::create_directory(server.root() / "www/a.htm");  // in the way: refused
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "first");
    WritePage(site, "b.htm", "second");
    frmFTP w(site.path());
    w.show();
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); })) << w.lblStatus->text().toStdString();
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "second");
    const QStringList lines = w.lblProgress->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << w.lblProgress->text().toStdString();
    EXPECT_EQ(lines[0], "1 file sent, 1 refused");
    EXPECT_TRUE(lines[1].startsWith("Refused by the server: a.htm: 550 ")) << lines[1].toStdString();
}

// An upload from the window leaves in gavlin.log the lines that the upload
// command leaves for the same work: each status text, the refused page, the
// count and one summary.
TEST(frmFTP, AnUploadLeavesTheCommandsLinesInTheLog) {
    QuickSteps quick;
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    fs::create_directory(server.root() / "www/a.htm");  // in the way: refused
    TempDir byWindow, byCommand;
    for (const TempDir* site : {&byWindow, &byCommand}) {
        PointAt(site->path(), server);
        WritePage(*site, "a.htm", "first");
        WritePage(*site, "b.htm", "second");
    }
    // The log's lines without their time, the site's folder named SITE.
    auto lines = [](const TempDir& site) {
        std::vector<std::string> out;
        std::istringstream log(site.read("gavlin.log"));
        for (std::string line; std::getline(log, line);) {
            line = line.substr(line.find(' ', line.find(' ', line.find(' ') + 1) + 1) + 1);
            for (auto at = line.find(site.path().string()); at != std::string::npos;
                 at = line.find(site.path().string()))
                line.replace(at, site.path().string().size(), "SITE");
            out.push_back(line);
        }
        return out;
    };
    {
        frmFTP w(byWindow.path());
        w.show();
        QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return Idle(w); })) << w.lblStatus->text().toStdString();
    }
    const Outcome command = Upload(byCommand, {"--connections=1"});
    EXPECT_EQ(command.status, 1) << command.err;
    const std::vector<std::string> fromWindow = lines(byWindow);
    EXPECT_EQ(fromWindow, lines(byCommand));
    ASSERT_FALSE(fromWindow.empty());
    EXPECT_EQ(fromWindow.back(), "upload = upload: 1 sent, 0 deleted, 1 refused; failed (exit status 1)");
    EXPECT_NE(std::find(fromWindow.begin(), fromWindow.end(), "upload   Putting SITE/HTML/b.htm"), fromWindow.end());
    EXPECT_TRUE(std::any_of(fromWindow.begin(), fromWindow.end(), [](const std::string& l) {
        return l.rfind("upload ! Refused by the server: a.htm: 550 ", 0) == 0;
    }));
}

TEST(frmFTP, CancelAbandonsAnUploadAtOnce) {
    QuickSteps quick;
    FtpTestServer server(FtpTestServer::Options{"", 0});
    TempDir site;
    PointAt(site.path(), server, "");
    WritePage(site, "big.htm", std::string(32 << 20, 'x'));
    SetApplicationDirectory(site.path());
    InstallUploadCommands();
    QWidget main;
    main.show();
    const int threads = ThreadCount();
    (*FindMenuHandler("mnuFTP"))(&main);
    QPointer<frmFTP> w = OpenFtpWindow();
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w->mFTP1() && w->mFTP1()->bytesSent() > 0; }));
    // The window's thread never waits: a timer every 20 ms notes the longest gap between its ticks.
    LoopWatch watch;
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !w;
        },
        5));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_LT(watch.longest, 1000);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(ThreadCount(), threads);
}

// The close box during a transfer that the server has stopped reading: the
// window goes within about a second, and the page on the server is untouched.
TEST(frmFTP, TheCloseBoxDuringAStalledTransferNeverFreezesTheWindow) {
    QuickSteps quick;
    FtpTestServer server(FtpTestServer::Options{"", 0});
    TempDir site;
    PointAt(site.path(), server, "");
    WriteWholeFile(server.root() / "page.htm", "the old page");
    WritePage(site, "page.htm", std::string(8 << 20, 'n'));
    SetApplicationDirectory(site.path());
    InstallUploadCommands();
    QWidget main;
    main.show();
    (*FindMenuHandler("mnuFTP"))(&main);
    QPointer<frmFTP> w = OpenFtpWindow();
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w->mFTP1() && w->mFTP1()->bytesSent() > 0; }));
    QTest::qWait(300);  // the transfer stands still now
    LoopWatch watch;
    w->close();
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !w;
        },
        5));
    EXPECT_LT(watch.loop.elapsed(), 1000);
    EXPECT_LT(watch.longest, 1000);
    EXPECT_EQ(ServerFile(server, "page.htm"), "the old page");
}

// Cancel during a page on a slow server (20 kB/s): a page that fits in the
// socket buffers has left Gavlin whole and waits for the server's "226", a
// large one is still going. Either way the window says "Cancelling..." at
// once, goes within about a second, and the old page stays live.
TEST(frmFTP, CancelOnASlowServerEndsThePageWithinASecond) {
    QuickSteps quick;
    struct Case {
        const char* what;
        std::size_t bytes;
    };
    for (const Case c : {Case{"small page", 60u << 10}, Case{"page in the socket buffers", 540u << 10},
                         Case{"large page", 16u << 20}}) {
        SCOPED_TRACE(c.what);
        FtpTestServer::Options options;
        options.readLimit = 20000;
        FtpTestServer server(options);
        TempDir site;
        PointAt(site.path(), server, "");
        WriteWholeFile(server.root() / "page.htm", "the old page");
        WritePage(site, "page.htm", std::string(c.bytes, 'n'));
        SetApplicationDirectory(site.path());
        InstallUploadCommands();
        QWidget main;
        main.show();
        (*FindMenuHandler("mnuFTP"))(&main);
        QPointer<frmFTP> w = OpenFtpWindow();
        ASSERT_TRUE(w);
        QTest::mouseClick(w->cmdPutFiles, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return w->mFTP1() && w->mFTP1()->bytesSent() > 0; }));
        // Progress moves inside the file.
        ASSERT_TRUE(WaitUntil([&] { return w->lblProgress->text().contains(" of 1 ("); }, 5))
            << w->lblProgress->text().toStdString();
        QTest::qWait(1000);
        LoopWatch watch;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        EXPECT_EQ(w->lblStatus->text(), "Cancelling...");
        EXPECT_FALSE(w->cmdCancel->isEnabled());
        ASSERT_TRUE(WaitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !w;
            },
            20));
        const qint64 gone = t.elapsed();
        std::printf("  %s: %lld ms from Cancel to the window gone\n", c.what, static_cast<long long>(gone));
        // Bounds far above the second it takes, far below the server's own pace.
        EXPECT_LT(gone, 6000);
        EXPECT_LT(watch.longest, 1000);
        EXPECT_TRUE(main.isEnabled());
        // A page the server could still complete from its buffers is never renamed into place.
        QTest::qWait(c.bytes < (100u << 10) ? 3500 : 500);
        const std::string live = ServerFile(server, "page.htm");
        EXPECT_TRUE(live == "the old page") << live.size() << " bytes live";
        EXPECT_EQ(server.count("<- RNFR"), 0);
    }
}

TEST(frmFTP, ABusyClientDelaysTheFileByTwoSecondsWithoutSkippingIt) {
    // Every upload stalls on this server, so an action started beside the
    // window's keeps the client busy.
    FtpTestServer server(FtpTestServer::Options{"", 0});
    TempDir site;
    PointAt(site.path(), server, "");
    WritePage(site, "a.htm", "a");
    site.write("big.bin", std::string(32 << 20, 'x'));
    frmFTP w(site.path());
    w.show();
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w.StepState() == "CONNECT" && w.Timer1->isActive(); }));
    ASSERT_EQ(w.mFTP1()->PutFile(site / "big.bin", "big.bin"), FtpClient::Start::Started);

    const QString putting = "Putting " + w.txtSrc->text().left(w.txtSrc->text().size() - 3) + "a.htm";
    ASSERT_TRUE(WaitUntil([&] { return w.StepState() == "PUTFILES" && w.Timer1->isActive(); }));
    EXPECT_EQ(w.Timer1->interval(), 2000);
    EXPECT_EQ(w.lblStatus->text(), putting);
    QTest::qWait(2300);  // tried again, still busy, still the same file
    EXPECT_EQ(w.lblStatus->text(), putting);
    EXPECT_EQ(w.Timer1->interval(), 2000);
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(server.count("<- STOR a.htm"), 0);
    w.close();
}

// A host that the password would reach in clear text is named above the
// buttons while it is in the Host box; TLS forms and this machine are not.
TEST(frmFTP, WarnsOfAClearTextLogOnBeyondThisMachine) {
    TempDir site;
    SetFtpConfig(site.path(), "ftp.example.com", "user", "pw", "www");
    frmFTP w(site.path());
    w.show();
    auto* warning = w.findChild<QLabel*>("lblWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text().toStdString(),
              "Warning: the FTP password goes to ftp.example.com in clear text; write the host as "
              "ftps://ftp.example.com (or ftp://ftp.example.com) to log on over TLS.");
    for (const char* host : {"ftps://ftp.example.com", "ftp://ftp.example.com:21", "127.0.0.1:2121", "localhost"}) {
        w.txtHost->setText(host);
        EXPECT_FALSE(warning->isVisible()) << host;
    }
    w.txtHost->setText("192.0.2.1:2121");
    EXPECT_TRUE(warning->isVisible());
}

// "Only changed files" opens as it was last left; a site that never chose
// opens with it off, a new site with it on; a choice keeps the rest of gavlin.ini.
TEST(frmFTP, OnlyChangedFilesIsRememberedBetweenOpenings) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no gavlin.ini
        bool newSite;     // the defaults of a site just made are written
        bool opensTicked;
    };
    const Case cases[] = {
        {"an existing site that never chose", nullptr, false, false},
        {"an existing site with other settings", "# mine\n[notices]\nreceipts = on\n", false, false},
        {"left ticked", "[upload]\nchanged-only = on\n", false, true},
        {"left unticked", "[upload]\nchanged-only = off\n", false, false},
        {"a new site", nullptr, true, true},
        {"a new site whose operator chose before", "[upload]\nchanged-only = off\n", true, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        TempDir site;
        SetFtpConfig(site.path(), "ftp.example.com", "me", "pw", "www");
        if (t.ini) site.write("gavlin.ini", t.ini);
        if (t.newSite) {
            ASSERT_EQ(WriteNoticeDefaultsForNewSite(site.path()), std::nullopt);
        }
        const bool hadIni = fs::exists(site / "gavlin.ini");
        const std::string iniBefore = hadIni ? site.read("gavlin.ini") : "";
        {
            frmFTP w(site.path());
            w.show();
            EXPECT_EQ(w.chkChanged->isChecked(), t.opensTicked);
            EXPECT_EQ(w.chkVerify->isEnabled(), t.opensTicked);
        }
        // Opening changes nothing.
        EXPECT_EQ(fs::exists(site / "gavlin.ini"), hadIni);
        if (hadIni) {
            EXPECT_EQ(site.read("gavlin.ini"), iniBefore);
        }
        for (bool choice : {!t.opensTicked, t.opensTicked}) {
            {
                frmFTP w(site.path());
                w.show();
                w.chkChanged->click();  // as a click or the space bar toggles it
                EXPECT_EQ(w.chkChanged->isChecked(), choice);
            }
            frmFTP again(site.path());
            EXPECT_EQ(again.chkChanged->isChecked(), choice);
        }
        if (t.ini && std::string(t.ini).rfind("# mine", 0) == 0) {
            EXPECT_EQ(site.read("gavlin.ini").rfind(t.ini, 0), 0u) << site.read("gavlin.ini");
        }
    }
}

// A full upload leaves the pages of closed auctions on the server and says so;
// an upload of only changed files deletes them.
TEST(frmFTP, AFullUploadSaysWhatItLeavesAndOnlyChangedFilesDeletesIt) {
    QuickSteps quick;
    FtpTestServer server;
    fs::create_directory(server.root() / "www");
    TempDir site;
    PointAt(site.path(), server);
    WritePage(site, "a.htm", "first");
    WritePage(site, "b.htm", "second");
    WritePage(site, "c.htm", "third");
    frmFTP w(site.path());
    w.show();
    ASSERT_FALSE(w.chkChanged->isChecked());
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); })) << w.lblStatus->text().toStdString();
    EXPECT_EQ(w.lblProgress->text(), "3 files sent");

    fs::remove(site / "HTML/b.htm");
    fs::remove(site / "HTML/c.htm");
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
    EXPECT_EQ(w.lblProgress->text(),
              "1 file sent; 2 old pages left on the server (\"Only changed files\" deletes them)");
    EXPECT_EQ(ServerFile(server, "www/b.htm"), "second");
    EXPECT_EQ(ServerFile(server, "www/c.htm"), "third");

    w.chkChanged->setChecked(true);
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
    EXPECT_EQ(w.lblProgress->text(), "0 files sent, 2 deleted");
    EXPECT_FALSE(fs::exists(server.root() / "www/b.htm"));
    EXPECT_FALSE(fs::exists(server.root() / "www/c.htm"));
    EXPECT_EQ(ServerFile(server, "www/a.htm"), "first");

    // Nothing is left behind now: a full upload says nothing of old pages.
    w.chkChanged->setChecked(false);
    QTest::mouseClick(w.cmdPutFiles, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Idle(w); }));
    EXPECT_EQ(w.lblProgress->text(), "1 file sent");
}
