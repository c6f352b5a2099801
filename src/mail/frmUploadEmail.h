#pragma once
// The send window: Connect throws away the notice files that cannot be sent,
// then mails each of the others and deletes it once the server accepted it.
#include "mail/MailWindow.h"

namespace gavlin {

class frmUploadEmail : public MailWindow {
    Q_OBJECT
public:
    explicit frmUploadEmail(const std::filesystem::path& dir);

    void Connect();
};

}  // namespace gavlin
