#pragma once
// Whether a saved mail message was sent by a machine rather than a person, as
// its header says (RFC 3834): "Auto-Submitted" other than "no", "Precedence"
// bulk, junk or list, a "List-Id", or an empty return path. Automatic mail is
// never answered, so two automatic senders cannot keep answering each other.
#include <string>
#include <string_view>

namespace gavlin {

// Looks at the header part of the message file only (up to the first empty
// line), as HeaderField reads it: field names in any case, folded fields
// unfolded, the first field of each name.
bool IsAutomaticMail(std::string_view fileContent);

// The address of the message's From: field ("Amy <amy@x.org>" gives
// "amy@x.org"), or empty.
std::string SenderAddress(std::string_view fileContent);
// The message's Subject: field, unfolded, or empty.
std::string SubjectText(std::string_view fileContent);

}  // namespace gavlin
