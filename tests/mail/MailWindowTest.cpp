// The retrieval and send windows as real widgets, against the real servers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "MailServers.h"
#include "mail/MailExchange.h"
#include "mail/frmDownloadEmail.h"
#include "mail/frmUploadEmail.h"
#include "shell/AppContext.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/frmMain.h"
#include "store/AppDir.h"
#include "store/Directory.h"
#include "store/RecordFile.h"
#include "store/SiteLock.h"
#include "support/MessageRecorder.h"
#include "support/MuteServer.h"
#include "support/TempDir.h"

using namespace gavlin;
using namespace gavlin::test;

namespace {

// Scans the top-level widgets for a visible one with the given object name and casts the first
// match to W. A hidden window, a missing one or one of another type gives nullptr, so a closed
// window is no longer found even before it is deleted.
template <class W>
W* OpenWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return qobject_cast<W*>(w);
    return nullptr;
}

// Delivers the pending deferred-delete events now, so objects queued with deleteLater are
// destroyed before the next check. Without it, a QPointer to a closed window would still read
// non-null until the event loop ran again.
void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits (processing events) until the window's command has ended.
bool WaitForCommand(MailWindow* w) {
    // The QPointer lets the wait end when the window destroys itself mid-command, as the error
    // paths do: a null pointer counts as ended instead of being dereferenced. Returns false only
    // when the command is still running after 30 seconds.
    QPointer<MailWindow> p(w);
    return QTest::qWaitFor([&] { return !p || !p->running(); }, 30000);
}

// Builds a raw incoming message whose body is one registration form. The + in REALNAME decodes to
// a blank, so for alias ann the retrieval log reads "Adding Real ann To user Database".
std::string Registration(const std::string& alias) {
    return "From: visitor@example.com\r\nSubject: Form posted\r\n\r\nGAVLIN=REGISTER&ALIAS=" + alias +
           "&REALNAME=Real+" + alias + "\r\n";
}

// Each test gets its own mailbox on the shared servers and a temporary application directory whose
// configuration points at those servers. It also gets the mail menu handlers and a shown parent
// widget, and boxes collects the message boxes the windows raise, read back through shown() and
// lastText().
class MailWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        servers = &MailServers::ForTest();
        mailbox = servers->freshMailbox();
        // configure reads both servers and mailbox, so it runs only after both are set.
        configure("secret", servers->host("smtp"));
        // The directory is prepared and configured first, then made the application directory. The
        // mail commands are installed before any test looks a menu handler up through choose.
        SetApplicationDirectory(d.path());
        InstallMailCommands();
        main.show();
    }
    // A mail window is closed only after its command has ended, and deferred deletes are flushed
    // last, so no running command or half-deleted window is carried into the next test.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MailWindow*>(w)) {
                WaitForCommand(qobject_cast<MailWindow*>(w));
                w->close();
            }
        FlushDeletes();
    }

    // Prepares the directory and overwrites configuration record 1 with fixed mail settings. Tests
    // call it again with a wrong password to make the POP3 log-on fail.
    void configure(const std::string& password, const std::string& smtpHost) {
        PrepareApplicationDirectory(d.path());
        ConfigRecord c = DefaultConfigRecord();
        c.EmailAddress = "auctions@example.com";
        c.EmailUserName = "Auction Desk";
        c.EmailPop3HostName = servers->host("pop3");
        c.EmailPop3UserName = mailbox;
        c.EmailPop3Password = password;
        c.EmailSMTPHostName = smtpHost;
        c.EmailSMTPUserName = "smtpuser";
        c.EmailSMTPPassword = "smtppw";
        c.AutoValidate = "Y";
        WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    }

    // Runs the menu handler registered under menu with the fixture's widget as the main window, as
    // a menu click would, then finds the window it opened by object name. Gives nullptr when no
    // handler is registered or no such window became visible.
    template <class W>
    W* choose(const char* menu, const char* window) {
        const MenuHandler* handler = FindMenuHandler(menu);
        if (!handler) return nullptr;
        (*handler)(&main);
        return OpenWindow<W>(window);
    }

    MailServers* servers = nullptr;
    std::string mailbox;
    TempDir d;
    QWidget main;
    // Collects the message boxes raised during the test; the tests read their count, text, title
    // and icon.
    MessageRecorder boxes;
};

}  // namespace

// The error box's second paragraph names the cause; a failure of no known
// kind still says that the work was stopped by one, never nothing.
TEST(MailWindowErrorText, NamesTheCauseOrSaysItIsUnknown) {
    // This local subclass brings ErrorText into a public scope with a using-declaration, so the
    // test can call it without opening a window.
    struct Peek : frmDownloadEmail {
        using MailWindow::ErrorText;
    };
    // A null exception_ptr yields the fixed text alone, and a std::runtime_error adds a blank line
    // and its what() text. A thrown int, which is no std::exception, adds the generic sentence
    // instead of an empty paragraph.
    const struct {
        const char* what;
        std::exception_ptr error;
        std::string box;
    } cases[] = {
        {"no error", nullptr, "Box"},
        {"a runtime error", std::make_exception_ptr(std::runtime_error("disk on fire")), "Box\n\ndisk on fire"},
        {"not an exception class", std::make_exception_ptr(42), "Box\n\nThe work was stopped by an unexpected error."},
    };
    for (const auto& c : cases) EXPECT_EQ(Peek::ErrorText("Box", c.error), c.box) << c.what;
}

TEST_F(MailWindowTest, RetrievalWindowShowsTheSettingsAndConnects) {
    // Two registrations wait on the POP3 server; the log below expects them retrieved as 1.msg and
    // 2.msg and both users added.
    servers->deliver(mailbox, Registration("ann"));
    servers->deliver(mailbox, Registration("bob"));
    auto* w = choose<frmDownloadEmail>("mnuGetEmail", "frmDownloadEmail");
    ASSERT_NE(w, nullptr);
    // While a mail window is open the main widget is disabled; it is enabled again only when the
    // window goes, as checked at the end.
    EXPECT_FALSE(main.isEnabled());
    EXPECT_EQ(w->windowTitle(), "Retrieve Email Messages");
    EXPECT_EQ(w->cmdConnect->text(), "C&onnect");
    EXPECT_EQ(w->cmdManual->text(), "&Manual");
    EXPECT_EQ(w->cmdDone->text(), "&Cancel");
    EXPECT_EQ(w->chkBlock->text(), "Enable Blocking");
    EXPECT_EQ(w->fraMail->title(), "Mail Settings");
    EXPECT_EQ(w->lblStatus->text(), "STATUS");
    // Each label joins a fixed caption to the configured value, the passwords shown in clear.
    EXPECT_EQ(w->lblEmailAddress->text(), "Email Address : auctions@example.com");
    EXPECT_EQ(w->lblUserName->text(), "User Name : Auction Desk");
    EXPECT_EQ(w->lblPoP3Host->text(), QString::fromStdString("POP3 Host : " + servers->host("pop3")));
    EXPECT_EQ(w->lblPoP3UserName->text(), QString::fromStdString("POP3 UserName : " + mailbox));
    EXPECT_EQ(w->lblPoP3Password->text(), "POP3 PassWord : secret");
    EXPECT_EQ(w->lblSMTPHost->text(), QString::fromStdString("SMTP Host : " + servers->host("smtp")));
    EXPECT_EQ(w->lblSMTPUserName->text(), "SMTP UserName : smtpuser");
    EXPECT_EQ(w->lblSMTPPassWord->text(), "SMTP PassWord : smtppw");
    EXPECT_TRUE(w->txtStatus->toPlainText().isEmpty());

    // No events are processed between the click and these checks. So the command must already be
    // running, with Connect and Manual disabled, when the click returns.
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    // One command at a time: a second click while the first runs does nothing.
    EXPECT_TRUE(w->running());
    EXPECT_FALSE(w->cmdConnect->isEnabled());
    EXPECT_FALSE(w->cmdManual->isEnabled());
    ASSERT_TRUE(WaitForCommand(w));
    // The spacing is exact, including the two blanks in "There Are  2" and after "#". Retrieval
    // ends before any message is examined, and users are added only after every message has been
    // examined.
    EXPECT_EQ(w->txtStatus->toPlainText().toStdString(), "Connecting to POP3 Host : " + servers->host("pop3") +
                                                             "\n"
                                                             "There Are  2 New Messages\n"
                                                             "Retrieving Message #  1\n"
                                                             "Retrieving Message #  2\n"
                                                             "Disconnected from Email Server\n"
                                                             "Examining Incoming Messages\n"
                                                             "Examining Message : 1.msg\n"
                                                             "Message 1.msg is an Incoming Gavlin Message!\n"
                                                             "Examining Message : 2.msg\n"
                                                             "Message 2.msg is an Incoming Gavlin Message!\n"
                                                             "Adding Real ann To user Database\n"
                                                             "Adding Real bob To user Database\n"
                                                             "Done Checking Incoming Messages\n");
    // After a command ends, Cancel becomes Done and Connect is offered again.
    EXPECT_EQ(w->cmdDone->text(), "&Done");
    EXPECT_TRUE(w->cmdConnect->isEnabled());
    // Retrieved messages are removed from the server.
    EXPECT_TRUE(servers->mailbox(mailbox).empty());
    EXPECT_TRUE(boxes.shown().empty());

    // Manual on a message file put there by hand; the log keeps growing.
    d.write("saved.msg", Registration("cid"));
    // Manual examines the message files already in the directory without connecting. Done stays
    // disabled while it runs, and the file is consumed once it has been examined.
    QTest::mouseClick(w->cmdManual, Qt::LeftButton);
    EXPECT_FALSE(w->cmdDone->isEnabled());
    ASSERT_TRUE(WaitForCommand(w));
    EXPECT_TRUE(
        w->txtStatus->toPlainText().endsWith("Examining Message : saved.msg\n"
                                             "Message saved.msg is an Incoming Gavlin Message!\n"
                                             "Adding Real cid To user Database\n"));
    EXPECT_TRUE(w->cmdDone->isEnabled());
    EXPECT_FALSE(d.exists("saved.msg"));

    // Done closes the window; the flush destroys it, so OpenWindow finds nothing and the main
    // widget is enabled again.
    QTest::mouseClick(w->cmdDone, Qt::LeftButton);
    FlushDeletes();
    EXPECT_EQ(OpenWindow<frmDownloadEmail>("frmDownloadEmail"), nullptr);
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(MailWindowTest, AnErrorShowsTheBoxAndClosesTheWindow) {
    // The fixed text first; the cause, with the server's own words, after it.
    struct Case {
        const char* menu;
        const char* window;
        const char* text;
        const char* cause;
    };
    // Each case names the menu, the window it opens, the fixed first paragraph of the error box
    // and a cause that must appear after the blank line.
    const Case cases[] = {{"mnuGetEmail", "frmDownloadEmail",
                           "An error has occured while Downloading Email.  Please check to make sure all your "
                           "Internet settings are correct.  This error may also occur if your ISP email server is "
                           "down.",
                           "log-on refused: -ERR "},
                          {"mnuSendMail", "frmUploadEmail",
                           "An error has occured while Sending Email.  Please check to make sure all your Internet "
                           "settings are correct.  This error may also occur if your ISP email server is down.",
                           "the message was refused at the end of the data: 451 4.3.0 Try again later"}};
    configure("wrong", servers->host("smtp"));
    servers->deliver(mailbox, Registration("ann"));
    d.write("a.out", "one@example.com\r\ns\r\nb\r\n");
    d.write("b.out", "busy@example.com\r\ns\r\nb\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        boxes.clear();
        // Both windows are reached as MailWindow, the common base on which running() and the
        // buttons are read.
        QPointer<MailWindow> w = choose<MailWindow>(c.menu, c.window);
        ASSERT_TRUE(w);
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        ASSERT_TRUE(WaitForCommand(w));
        // The failed window is deleted later; flushing makes the QPointer null for the check
        // below.
        FlushDeletes();
        ASSERT_EQ(boxes.shown().size(), 1u);
        const std::string& text = boxes.shown()[0].text;
        // The part before the first blank line must be the fixed text exactly. The cause is looked
        // for only after that line, so it cannot match inside the fixed text.
        EXPECT_EQ(text.substr(0, text.find("\n\n")), c.text);
        EXPECT_NE(text.find(c.cause, text.find("\n\n")), std::string::npos) << text;
        EXPECT_EQ(boxes.shown()[0].title, "Error");
        EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Critical);
        EXPECT_FALSE(w);
        EXPECT_TRUE(main.isEnabled());
    }
    // The refused log-on leaves the delivered message on the server and writes no .msg file.
    EXPECT_EQ(servers->mailbox(mailbox).size(), 1u);
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".msg").empty());
    EXPECT_EQ(ListFilesEndingWith(d.path(), ".out"), (std::vector<std::string>{"b.out"}));
}

// The send window takes the same way as send: a sender the server refuses
// stops sending with what to change, and every notice stays, none set aside.
TEST_F(MailWindowTest, ARefusedSenderShowsWhatToChangeAndKeepsEveryNotice) {
    // A fresh configuration whose sender address the test SMTP server rejects with 553, as the
    // expected text below shows.
    configure("secret", servers->host("smtp"));
    ConfigRecord c = ReadRecord<ConfigRecord>(RecordPath<ConfigRecord>(d.path()), 1);
    c.EmailAddress = "refused-sender@example.com";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    d.write("a.out", "one@example.com\r\ns\r\nb\r\n");
    d.write("b.out", "two@example.com\r\ns\r\nb\r\n");
    QPointer<MailWindow> w = choose<MailWindow>("mnuSendMail", "frmUploadEmail");
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommand(w));
    FlushDeletes();
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string& text = boxes.shown()[0].text;
    EXPECT_EQ(boxes.shown()[0].title, "Error");
    EXPECT_NE(text.find("553 5.7.1 Sender address rejected. The site's address refused-sender@example.com (Email "
                        "Address in the configuration) must be the address of the account that sends"),
              std::string::npos)
        << text;
    // The refusal stops the whole send before any notice goes out. Both notices stay as .out
    // files, none is renamed .refused and the server received nothing.
    EXPECT_EQ(ListFilesEndingWith(d.path(), ".out"), (std::vector<std::string>{"a.out", "b.out"}));
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".refused").empty());
    EXPECT_TRUE(servers->received().empty());
}

// Cancel during a download that has stalled: the transfer stops, the window
// closes without an error box, and no message file is left.
TEST_F(MailWindowTest, CancelStopsAStalledDownloadAndClosesTheWindow) {
    // A configuration pointing at the fake POP3 server with the user name stall, used here for a
    // download that starts and then hangs.
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = servers->host("fakepop3");
    c.EmailPop3UserName = "stall";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    QPointer<frmDownloadEmail> w = choose<frmDownloadEmail>("mnuGetEmail", "frmDownloadEmail");
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    // Waits until the first message transfer has begun, so that Cancel interrupts a transfer and
    // not the log-on.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w->txtStatus->toPlainText().contains("Retrieving Message #  1"); }, 10000));
    QTest::qWait(200);  // the window keeps answering while the transfer hangs
    EXPECT_TRUE(w->running());
    QTest::mouseClick(w->cmdDone, Qt::LeftButton);
    // Deletion is deferred, so each poll flushes deletes before asking whether the window is gone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            FlushDeletes();
            return w.isNull();
        },
        5000));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(main.isEnabled());
    // The interrupted transfer leaves neither a finished .msg nor a partial .part file behind.
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".msg").empty());
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".part").empty());
}

// A server that accepts and never greets holds the log-on up to its time-out:
// the close box still ends the window within about a second, with no box.
TEST_F(MailWindowTest, TheCloseBoxAnswersWhileASilentServerHoldsTheLogOn) {
    // With an empty greeting the fake accepts the connection and never writes, so the log-on
    // waits.
    MuteServer silent("");
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = silent.hostPort();
    c.EmailPop3UserName = "user";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    QPointer<frmDownloadEmail> w = choose<frmDownloadEmail>("mnuGetEmail", "frmDownloadEmail");
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    // Half a second gives the log-on time to be under way before the window is closed.
    QTest::qWait(500);
    ASSERT_TRUE(w->running());
    QElapsedTimer t;
    t.start();
    // Closing the window directly acts as the close box; the timer measures how long the window
    // takes to go.
    w->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            FlushDeletes();
            return w.isNull();
        },
        5000));
    EXPECT_LT(t.elapsed(), 6000);  // the log-on alone waits 30 s
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText();
    EXPECT_TRUE(main.isEnabled());
}

// A server that greets and then says nothing: the box names the server, the
// step it hung at and the time Gavlin waited.
TEST_F(MailWindowTest, TheErrorBoxSaysWhereASilentServerHungAndHowLongItWasWaitedFor) {
    // This fake greets and then answers nothing, so the client hangs at its first command after
    // the greeting, CAPA.
    MuteServer silent("+OK ready\r\n");
    PrepareApplicationDirectory(d.path());
    ConfigRecord c = DefaultConfigRecord();
    c.EmailPop3HostName = silent.hostPort();
    c.EmailPop3UserName = "user";
    WriteRecord(RecordPath<ConfigRecord>(d.path()), 1, c);
    // The environment variable sets the wait to 2 seconds. It is unset before the first ASSERT
    // because a failing assertion returns at once and would leave it set for later tests.
    setenv("GAVLIN_MAIL_TIMEOUT", "2", 1);
    QPointer<MailWindow> w = choose<MailWindow>("mnuGetEmail", "frmDownloadEmail");
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    const bool ended = WaitForCommand(w);
    unsetenv("GAVLIN_MAIL_TIMEOUT");
    ASSERT_TRUE(ended);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string& text = boxes.shown()[0].text;
    // The text after the first blank line must be exactly the server, the step and the 2 seconds
    // actually waited.
    EXPECT_EQ(text.substr(text.find("\n\n") + 2),
              "POP3 server " + silent.hostPort() + ": no answer for 2 seconds after CAPA");
}

TEST_F(MailWindowTest, SendWindowSendsTheNoticesOrOnlySaysDone) {
    // The first Connect runs with no .out file in the directory: the command ends, Cancel becomes
    // Done and the log stays empty.
    auto* w = choose<frmUploadEmail>("mnuSendMail", "frmUploadEmail");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Send Outgoing Email Messages");
    EXPECT_EQ(w->cmdConnect->text(), "C&onnect");
    EXPECT_EQ(w->cmdDone->text(), "&Cancel");
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommand(w));
    EXPECT_EQ(w->cmdDone->text(), "&Done");
    EXPECT_TRUE(w->txtStatus->toPlainText().isEmpty());

    d.write("aaaaaaaa.out", "seller@example.com\r\nSold\r\nbody\r\n");
    d.write("bbbbbbbb.out", "bidder@example.com\r\nWon\r\nbody\r\n");
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommand(w));
    // Every file is opened before any is examined, and each notice's sending line is followed by
    // its own Disconnecting... line.
    EXPECT_EQ(w->txtStatus->toPlainText(),
              "Opening : aaaaaaaa.out\n"
              "Opening : bbbbbbbb.out\n"
              "Examining Message : aaaaaaaa.out\n"
              "Sending Auction Results to : seller@example.com\n"
              "Disconnecting...\n"
              "Examining Message : bbbbbbbb.out\n"
              "Sending Auction Results to : bidder@example.com\n"
              "Disconnecting...\n"
              "Finished sending Outgoing Messages\n");
    EXPECT_EQ(servers->received().size(), 2u);
    EXPECT_TRUE(ListFilesEndingWith(d.path(), ".out").empty());
    EXPECT_TRUE(boxes.shown().empty());

    // A notice refused for good is set aside; a box says so, and the window stays.
    d.write("cccccccc.out", "refused@example.com\r\nSold\r\nbody\r\n");
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommand(w));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Exclamation);
    EXPECT_NE(boxes.shown()[0].text.find("Set aside : cccccccc.out for refused@example.com, kept as "
                                         "cccccccc.out.refused"),
              std::string::npos)
        << boxes.shown()[0].text;
    EXPECT_TRUE(d.exists("cccccccc.out.refused"));
    EXPECT_EQ(w->cmdDone->text(), "&Done");
    w->close();  // the close box
    FlushDeletes();
    EXPECT_TRUE(main.isEnabled());
}

// A Connect in either window leaves in gavlin.log what the command of the
// same name leaves: each status line, the failure's lines (marked !) and one
// summary line.
TEST_F(MailWindowTest, AConnectLeavesTheCommandsLinesInTheLog) {
    // The log's lines without their time.
    auto logged = [&] {
        // Reads gavlin.log if present and drops each line up to and including its third blank. It
        // then deletes the file, so the next call sees only what was logged since. A line "a b c
        // send   Opening : a.out" becomes "send   Opening : a.out".
        std::vector<std::string> out;
        std::istringstream log(d.exists("gavlin.log") ? d.read("gavlin.log") : "");
        for (std::string line; std::getline(log, line);)
            out.push_back(line.substr(line.find(' ', line.find(' ', line.find(' ') + 1) + 1) + 1));
        std::filesystem::remove(d / "gavlin.log");
        return out;
    };
    servers->deliver(mailbox, Registration("ann"));
    d.write("a.out", "seller@example.com\r\nSold\r\nbody\r\n");
    // Each case lists the log lines one Connect leaves: the command name and three blanks before
    // each status line, then one summary line marked with =.
    const struct {
        const char* menu;
        const char* window;
        std::vector<std::string> lines;
    } cases[] = {
        {"mnuGetEmail",
         "frmDownloadEmail",
         {"retrieve   Connecting to POP3 Host : " + servers->host("pop3"), "retrieve   There Are  1 New Messages",
          "retrieve   Retrieving Message #  1", "retrieve   Disconnected from Email Server",
          "retrieve   Examining Incoming Messages", "retrieve   Examining Message : 1.msg",
          "retrieve   Message 1.msg is an Incoming Gavlin Message!", "retrieve   Adding Real ann To user Database",
          "retrieve   Done Checking Incoming Messages",
          "retrieve = retrieve: 1 messages, 1 forms (1 stored), 0 other mails kept"}},
        {"mnuSendMail",
         "frmUploadEmail",
         {"send   Opening : a.out", "send   Examining Message : a.out",
          "send   Sending Auction Results to : seller@example.com", "send   Disconnecting...",
          "send   Finished sending Outgoing Messages", "send = send: 1 sent, 0 set aside"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        QPointer<MailWindow> w = choose<MailWindow>(c.menu, c.window);
        ASSERT_TRUE(w);
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        ASSERT_TRUE(WaitForCommand(w));
        // The log is read before the window closes, so the lines come from the Connect alone;
        // logged() removes the log, so the next case starts empty.
        EXPECT_EQ(logged(), c.lines);
        w->close();
        FlushDeletes();
    }
    EXPECT_TRUE(boxes.shown().empty());

    // A failure: the box as before, and in the log the lines of the command.
    configure("wrong", servers->host("smtp"));
    QPointer<MailWindow> w = choose<MailWindow>("mnuGetEmail", "frmDownloadEmail");
    ASSERT_TRUE(w);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommand(w));
    FlushDeletes();
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::vector<std::string> lines = logged();
    // A failure leaves three lines: the fixed error text and the cause, both marked with !, and a
    // summary ending in the failure and exit status 1.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("retrieve ! ") + kDownloadErrorText);
    const std::string cause = "retrieve ! gavlin: ";
    // rfind with position 0 checks that the line starts with the prefix.
    EXPECT_EQ(lines[1].rfind(cause, 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("log-on refused: -ERR "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2],
              "retrieve = retrieve: 0 messages, 0 forms (0 stored), 0 other mails kept; failed (exit status 1)");
    // The box's second paragraph holds the same cause as the log, taken after the "retrieve !
    // gavlin: " prefix.
    EXPECT_NE(boxes.shown()[0].text.find("\n\n" + lines[1].substr(cause.size())), std::string::npos)
        << boxes.shown()[0].text;
}

// Holding the site lock on the directory must keep Connect from starting a command.
TEST_F(MailWindowTest, ABusyDirectoryIsReportedAndNothingRuns) {
    auto* w = choose<frmUploadEmail>("mnuSendMail", "frmUploadEmail");
    ASSERT_NE(w, nullptr);
    d.write("a.out", "one@example.com\r\ns\r\nb\r\n");
    {
        // The lock lives only in this block, so the click and the refusal it must produce happen
        // while the lock is held; it is released before the checks.
        SiteLock held = LockSite(d.path());
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    }
    // Nothing ran: the box names the locked directory, Connect is still enabled and a.out is still
    // there.
    EXPECT_FALSE(w->running());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.lastText().find(d.path().string()), std::string::npos);
    EXPECT_TRUE(w->cmdConnect->isEnabled());
    EXPECT_TRUE(d.exists("a.out"));
}

// In the real main window both menu actions exist and are enabled. The send image opens the send
// window as the menu does, disabling the main window until that window closes.
TEST_F(MailWindowTest, MainWindowOffersBothMailCommands) {
    frmMain m;
    for (const char* name : {"mnuGetEmail", "mnuSendMail"}) {
        QAction* a = m.findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }
    m.show();
    QTest::mouseClick(m.imgSendMail, Qt::LeftButton);
    QPointer<frmUploadEmail> w = OpenWindow<frmUploadEmail>("frmUploadEmail");
    ASSERT_TRUE(w);
    EXPECT_FALSE(m.isEnabled());
    w->close();
    FlushDeletes();
    EXPECT_TRUE(m.isEnabled());
}
