// Any bytes saved as a message file go through the reading of its header
// (automatic mail, the sender, the subject and a confirmation code in it)
// and the mailbox key of the sender without a crash, and the results keep
// their shape: one line each, never longer than the message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/AutomaticMail.h"
#include "mail/LetterLog.h"
#include "store/HeldRegistrations.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gavlin;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)IsAutomaticMail(input);
    const std::string sender = SenderAddress(input);
    const std::string subject = SubjectText(input);
    for (const std::string* s : {&sender, &subject}) {
        Check(s->size() <= size);
        Check(s->find_first_of("\r\n") == std::string::npos);
    }
    const std::string code = FindConfirmationCode(subject);
    Check(code.empty() || (code.size() == 18 && code.rfind(kConfirmationCodeStart, 0) == 0));
    Check(MailboxKey(sender).size() <= sender.size());
    return 0;
}
