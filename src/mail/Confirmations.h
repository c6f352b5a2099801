#pragma once
// The confirmation of registrations that were not sent from the address they
// give (see HeldRegistrations): the reply that confirms one, and the end of
// those that nobody confirms.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Reporting.h"

namespace gavlin {

struct ConfirmationReply {
    std::string code;  // as the subject carries it
    std::string from;  // the From: address
    std::string id;    // the server's id of the message, when known
};

// A message that is no form, sent by a person (not automatic mail), whose
// subject carries a confirmation code: a reply to the letter that asked for it.
std::optional<ConfirmationReply> ReadConfirmationReply(std::string_view fileContent);

// Removes the registrations held for more than kHeldDays without a reply
// from reguser.dat and held.txt, one line in the log for each, as one
// journalled unit. Nothing when there are none. The caller holds the lock.
// Throws FileError.
void DropUnconfirmedRegistrations(const std::filesystem::path& dir, StatusLog& log);

}  // namespace gavlin
