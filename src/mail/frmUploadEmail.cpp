#include "mail/frmUploadEmail.h"

#include "mail/MailExchange.h"
#include "platform/QtMessenger.h"

namespace gavlin {

frmUploadEmail::frmUploadEmail(const std::filesystem::path& dir)
    : MailWindow("frmUploadEmail", "Send Outgoing Email Messages", dir) {
    finishLayout(nullptr);
    connect(cmdConnect, &QPushButton::clicked, this, &frmUploadEmail::Connect);
}

void frmUploadEmail::Connect() {
    cmdConnect->setEnabled(false);
    const bool started = runCommand(
        [dir = dir_](StatusLog& log, const std::atomic<bool>* cancel) { SendOutgoingMail(dir, log, cancel); },
        [this](std::exception_ptr error) {
            cmdConnect->setEnabled(true);
            if (!error) {
                cmdDone->setText("&Done");
                return;
            }
            ShowMessage(this, kSendErrorText, kErrorTitle, MsgIcon::Critical);
            close();
        });
    if (!started) cmdConnect->setEnabled(true);
}

}  // namespace gavlin
