#pragma once
// The retrieval window: Connect downloads the mailbox's messages, has them
// examined and deletes the form submissions from the mailbox; Manual
// examines the message files already in the directory.
#include "mail/MailWindow.h"

namespace gavlin {

class frmDownloadEmail : public MailWindow {
    Q_OBJECT
public:
    explicit frmDownloadEmail(const std::filesystem::path& dir);

    QPushButton* cmdManual;

    void Connect();
    void Manual();

private:
    void setButtons(bool enabled);
};

}  // namespace gavlin
