/*
 * Sends the outgoing notices in the background through runCommand, in the same way as the
 * retrieval window. Connect is disabled while SendOperation runs, and a shared OperationResult
 * carries the outcome to the completion. A failure shows a box and closes the window. On success
 * the result's warnings are read as the notices that were set aside, and they are listed in a box
 * of their own.
 */
#include "mail/frmUploadEmail.h"

#include <memory>
#include <string>
#include <vector>

#include "mail/MailExchange.h"
#include "platform/QtMessenger.h"
#include "round/OperationLog.h"

namespace gavlin {

frmUploadEmail::frmUploadEmail(const std::filesystem::path& dir)
    : MailWindow("frmUploadEmail", "Send Outgoing Email Messages", dir) {
    // This window adds no button of its own, so finishLayout gets nullptr.
    finishLayout(nullptr);
    connect(cmdConnect, &QPushButton::clicked, this, &frmUploadEmail::Connect);
}

void frmUploadEmail::Connect() {
    cmdConnect->setEnabled(false);
    // The Connect leaves in gavlin.log the lines the send command leaves.
    auto result = std::make_shared<OperationResult>();
    const bool started = runCommand(
        [dir = dir_, result](StatusLog& log, const std::atomic<bool>* cancel) {
            NoBoxes none;
            LoggedOperation logged(dir, "send", &log, none, cancel);
            *result = SendOperation(logged.io());
            logged.end(*result);
        },
        [this, result](std::exception_ptr error) {
            cmdConnect->setEnabled(true);
            // On success each warning line stands for one notice that the server refused for good.
            const std::vector<std::string>* setAside = &result->warnings;
            if (!error && result->ok()) {
                cmdDone->setText("&Done");
                // Refused for good and kept aside: the operator must hear of it.
                if (!setAside->empty()) {
                    std::string text =
                        "The mail server refused these notices for good; they were set aside and "
                        "are not sent again until you rename them back to .out (see the help):";
                    // Each set-aside line becomes its own paragraph under the explanation.
                    for (const std::string& line : *setAside) text += "\n\n" + line;
                    ShowMessage(this, text, "Set aside", MsgIcon::Exclamation);
                }
                return;
            }
            // As in retrieval: an exception, or a result without a Failure, gets kSendErrorText;
            // otherwise the Failure's text is shown.
            ShowMessage(this,
                        error || !result->failure ? ErrorText(kSendErrorText, error) : ErrorText(*result->failure),
                        kErrorTitle, MsgIcon::Critical);
            close();
        });
    // When runCommand starts nothing, Connect is enabled again at once.
    if (!started) cmdConnect->setEnabled(true);
}

}  // namespace gavlin
