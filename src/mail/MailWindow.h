#pragma once
// What the retrieval and send windows share: the "Mail Settings" frame with
// its eight labels, the status log, chkBlock, cmdConnect and cmdDone, and a
// command runner that moves the transfer off the window's thread. Status
// lines reach the log queued, in order, so the window repaints and answers
// while a long download or send goes on; one command runs at a time.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Failure.h"
#include "platform/Reporting.h"
#include "shell/BackgroundRun.h"

namespace gavlin {

class MailWindow : public QWidget, public StatusLog {
    Q_OBJECT
public:
    QPushButton* cmdConnect;
    QPushButton* cmdDone;
    QCheckBox* chkBlock;
    QPlainTextEdit* txtStatus;
    QGroupBox* fraMail;
    QLabel* lblEmailAddress;
    QLabel* lblUserName;
    QLabel* lblPoP3Host;
    QLabel* lblPoP3UserName;
    QLabel* lblPoP3Password;
    QLabel* lblSMTPHost;
    QLabel* lblSMTPUserName;
    QLabel* lblSMTPPassWord;
    QLabel* lblStatus;

    bool running() const { return run_ && run_->isRunning(); }
    // Appends a status line; safe from the worker thread.
    void addLine(const std::string& line) override;

signals:
    void commandFinished();

protected:
    MailWindow(const char* objectName, const char* caption, const std::filesystem::path& dir);
    // Builds the layout once the subclass has made its extra buttons.
    void finishLayout(QPushButton* extraButton);

    using Work = std::function<void(StatusLog&, const std::atomic<bool>*)>;
    // Takes the directory lock, runs work on a worker thread and calls done
    // on the window's thread with the error, if any (null when it ended well).
    // Returns false when the directory is busy (the box has been shown).
    bool runCommand(Work work, std::function<void(std::exception_ptr)> done);

    // An error box's text: the fixed text, then the cause as a second paragraph.
    static std::string ErrorText(const char* text, std::exception_ptr error);
    // A failure's box text: what failed, then why, each a paragraph.
    static std::string ErrorText(const Failure& failure);

    std::filesystem::path dir_;

private:
    void appendNow(const QString& line);
    // Gives the focus back to the button that started the command.
    void restoreFocus();

    QPointer<BackgroundRun> run_;
    QPointer<QPushButton> pressed_;
    QPointer<QWidget> movedTo_;
};

}  // namespace gavlin
