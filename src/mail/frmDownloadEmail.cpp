/*
 * Runs the retrieval window's two actions as background commands through runCommand. Each command
 * has a work function, which gets a StatusLog and a cancel flag that may be null, and a completion
 * function, which gets any exception the work threw. Each handler disables its buttons before it
 * starts and enables them again in the completion, or at once when runCommand reports that nothing
 * started. Connect passes a shared OperationResult from the work to the completion, which then
 * reads it.
 */
#include "mail/frmDownloadEmail.h"

#include <memory>

#include "mail/MailExchange.h"
#include "platform/QtMessenger.h"
#include "round/OperationLog.h"

namespace gavlin {

frmDownloadEmail::frmDownloadEmail(const std::filesystem::path& dir)
    : MailWindow("frmDownloadEmail", "Retrieve Email Messages", dir) {
    cmdManual = new QPushButton("&Manual", this);
    cmdManual->setObjectName("cmdManual");
    // cmdManual goes to finishLayout so that it is laid out with the window's other buttons; it
    // has to exist before it is connected below.
    finishLayout(cmdManual);
    connect(cmdConnect, &QPushButton::clicked, this, &frmDownloadEmail::Connect);
    connect(cmdManual, &QPushButton::clicked, this, &frmDownloadEmail::Manual);
}

void frmDownloadEmail::setButtons(bool enabled) {
    cmdConnect->setEnabled(enabled);
    cmdManual->setEnabled(enabled);
}

void frmDownloadEmail::Connect() {
    // Cancel stays available: it stops the transfer, and nothing is then
    // deleted from the mailbox.
    setButtons(false);
    // The Connect leaves in gavlin.log the lines the retrieve command leaves.
    auto result = std::make_shared<OperationResult>();
    const bool started = runCommand(
        [dir = dir_, result](StatusLog& log, const std::atomic<bool>* cancel) {
            NoBoxes none;
            // The retrieval runs through logged.io(), and logged.end gets the same result that the
            // completion reads through the shared pointer.
            LoggedOperation logged(dir, "retrieve", &log, none, cancel);
            *result = RetrieveOperation(logged.io());
            logged.end(*result);
        },
        [this, result](std::exception_ptr error) {
            setButtons(true);
            // Success needs both no exception and result->ok(); the Cancel button then reads Done,
            // and the window stays open.
            if (!error && result->ok()) {
                cmdDone->setText("&Done");
                return;
            }
            // An exception, or a failed result that carries no Failure, gets the generic download
            // text; otherwise the Failure's own words are shown. The window closes after the box.
            ShowMessage(this,
                        error || !result->failure ? ErrorText(kDownloadErrorText, error) : ErrorText(*result->failure),
                        kErrorTitle, MsgIcon::Critical);
            close();
        });
    if (!started) setButtons(true);
}

void frmDownloadEmail::Manual() {
    setButtons(false);
    // Unlike Connect, Manual also disables Done while the message files are examined.
    cmdDone->setEnabled(false);
    const bool started =
        runCommand([dir = dir_](StatusLog& log, const std::atomic<bool>*) { ExamineMessageFiles(dir, log); },
                   [this](std::exception_ptr error) {
                       setButtons(true);
                       cmdDone->setEnabled(true);
                       if (error) {
                           // The message files stay, so that nothing sent is lost.
                           try {
                               // Rethrowing turns the exception_ptr back into an exception whose
                               // what() can be shown.
                               std::rethrow_exception(error);
                           } catch (const std::exception& e) {
                               ShowMessage(this, e.what(), kErrorTitle, MsgIcon::Critical);
                           }
                       }
                       // Done's caption is set whether or not the examination failed.
                       cmdDone->setText("&Done");
                   });
    if (!started) {
        setButtons(true);
        cmdDone->setEnabled(true);
    }
}

}  // namespace gavlin
