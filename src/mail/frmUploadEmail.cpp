#include "mail/frmUploadEmail.h"

#include <memory>
#include <string>
#include <vector>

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
    auto setAside = std::make_shared<std::vector<std::string>>();
    const bool started = runCommand(
        [dir = dir_, setAside](StatusLog& log, const std::atomic<bool>* cancel) {
            *setAside = SendOutgoingMail(dir, log, cancel);
        },
        [this, setAside](std::exception_ptr error) {
            cmdConnect->setEnabled(true);
            if (!error) {
                cmdDone->setText("&Done");
                // Refused for good and kept aside: the operator must hear of it.
                if (!setAside->empty()) {
                    std::string text =
                        "The mail server refused these notices for good; they were set aside and "
                        "are not sent again until you rename them back to .out (see the help):";
                    for (const std::string& line : *setAside) text += "\n\n" + line;
                    ShowMessage(this, text, "Set aside", MsgIcon::Exclamation);
                }
                return;
            }
            ShowMessage(this, ErrorText(kSendErrorText, error), kErrorTitle, MsgIcon::Critical);
            close();
        });
    if (!started) cmdConnect->setEnabled(true);
}

}  // namespace gavlin
