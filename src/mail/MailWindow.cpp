#include "mail/MailWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/Centre.h"
#include "store/AppDir.h"
#include "store/SiteLock.h"
#include "store/Text.h"

namespace gavlin {

MailWindow::MailWindow(const char* objectName, const char* caption, const std::filesystem::path& dir)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), dir_(dir) {
    setObjectName(objectName);
    setWindowTitle(caption);

    cmdConnect = new QPushButton("C&onnect", this);
    cmdConnect->setObjectName("cmdConnect");
    cmdDone = new QPushButton("&Cancel", this);
    cmdDone->setObjectName("cmdDone");
    // During a transfer the close is Cancel: the transfer is asked to stop
    // and the window goes once it has.
    connect(cmdDone, &QPushButton::clicked, this, &QWidget::close);
    chkBlock = new QCheckBox("Enable Blocking", this);
    chkBlock->setObjectName("chkBlock");
    chkBlock->setChecked(true);
    // Our clients always finish an operation before they return; the box is kept for the operator's eye only.
    chkBlock->setToolTip("Operations always finish before the next step starts.");

    lblStatus = new QLabel("STATUS", this);
    lblStatus->setObjectName("lblStatus");
    txtStatus = new QPlainTextEdit(this);
    txtStatus->setObjectName("txtStatus");
    txtStatus->setReadOnly(true);
    txtStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtStatus->setMinimumSize(420, 200);

    fraMail = new QGroupBox("Mail Settings", this);
    fraMail->setObjectName("fraMail");

    // The settings as they are now, each after its caption; passwords in clear.
    ConfigRecord c = DefaultConfigRecord();
    try {
        c = ReadConfig(dir);
    } catch (const std::exception& e) {
        ShowMessage(this, e.what(), kAppTitle, MsgIcon::Critical);
    }
    auto* grid = new QVBoxLayout(fraMail);
    auto label = [&](const char* name, const char* caption, const std::string& value) {
        auto* l = new QLabel(FromLatin1(std::string(caption) + " " + Trim(value)), fraMail);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        grid->addWidget(l);
        return l;
    };
    lblEmailAddress = label("lblEmailAddress", "Email Address :", c.EmailAddress);
    lblUserName = label("lblUserName", "User Name :", c.EmailUserName);
    lblPoP3Host = label("lblPoP3Host", "POP3 Host :", c.EmailPop3HostName);
    lblPoP3UserName = label("lblPoP3UserName", "POP3 UserName :", c.EmailPop3UserName);
    lblPoP3Password = label("lblPoP3Password", "POP3 PassWord :", c.EmailPop3Password);
    lblSMTPHost = label("lblSMTPHost", "SMTP Host :", c.EmailSMTPHostName);
    lblSMTPUserName = label("lblSMTPUserName", "SMTP UserName :", c.EmailSMTPUserName);
    lblSMTPPassWord = label("lblSMTPPassWord", "SMTP PassWord :", c.EmailSMTPPassword);
}

void MailWindow::finishLayout(QPushButton* extraButton) {
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdConnect);
    if (extraButton) buttons->addWidget(extraButton);
    buttons->addWidget(cmdDone);
    buttons->addWidget(chkBlock);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(FieldsArea(fraMail), 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblStatus);
    layout->addWidget(txtStatus, 1);
    // Tab goes down the column of buttons, then to the log: the subclass's
    // button is made last, and would come after the log.
    QWidget* order[] = {cmdConnect, extraButton, cmdDone, chkBlock, txtStatus};
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (!w) continue;
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
    // Connected before the subclass's own handlers, so it knows the button first.
    for (QPushButton* b : {cmdConnect, extraButton})
        if (b) connect(b, &QPushButton::clicked, this, [this, b] { pressed_ = b; });
    CentreOnScreen(this);
}

void MailWindow::addLine(const std::string& line) {
    const QString text = FromLatin1(line);
    if (QThread::currentThread() == thread()) {
        appendNow(text);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text] { appendNow(text); }, Qt::QueuedConnection);
}

void MailWindow::appendNow(const QString& line) {
    QTextCursor end(txtStatus->document());
    end.movePosition(QTextCursor::End);
    end.insertText(line + QLatin1Char('\n'));
    txtStatus->verticalScrollBar()->setValue(txtStatus->verticalScrollBar()->maximum());
}

std::string MailWindow::ErrorText(const char* text, std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(text) + "\n\n" + e.what();
    } catch (...) {
        // Not one of ours: the operator still learns that the cause is unknown.
        return std::string(text) + "\n\nThe work was stopped by an unexpected error.";
    }
    return text;
}

std::string MailWindow::ErrorText(const Failure& failure) {
    std::string text = failure.what;
    for (const std::string* part : {&failure.why, &failure.todo})
        if (!part->empty()) text += "\n\n" + *part;
    return text;
}

bool MailWindow::runCommand(Work work, std::function<void(std::exception_ptr)> done) {
    if (running()) return false;
    // Shared by the copies of the finishing step; emptied once, when it runs.
    auto lock = std::make_shared<std::optional<SiteLock>>();
    try {
        lock->emplace(LockSite(dir_));
    } catch (const SiteBusy& e) {
        ShowMessage(this, e.what(), kAppTitle, MsgIcon::Critical);
        return false;
    } catch (const FileError& e) {
        ShowFileError(this, e, kAppTitle);
        return false;
    }
    // The command disables the pressed button, and the focus has moved on,
    // often to chkBlock, where the next Space would untick it.
    movedTo_ = focusWidget();
    run_ = BackgroundRun::Start(
        this, {nullptr, this, nullptr},
        [work = std::move(work)](ProgressSink&, StatusLog& log, Messenger&, const std::atomic<bool>& cancel) {
            work(log, &cancel);
        },
        [this, lock, done = std::move(done)](std::exception_ptr error) {
            lock->reset();  // the directory is free before any box is shown
            if (run_ && run_->closeRequested()) return;
            done(error);
            restoreFocus();
            emit commandFinished();
        });
    run_->setCloseCancels(true);
    return true;
}

void MailWindow::restoreFocus() {
    // Unless the operator has moved the focus meanwhile.
    if (pressed_ && pressed_->isEnabled() && isVisible() && focusWidget() == movedTo_) pressed_->setFocus();
    movedTo_ = nullptr;
}

}  // namespace gavlin
