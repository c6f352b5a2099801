#pragma once
// The attachments of a saved mail message: the parts of a MIME multipart
// message (nested ones too) that are not its text, decoded from base64 or
// quoted-printable. A seller's photo reaches the examination this way.
#include <string>
#include <string_view>
#include <vector>

namespace gavlin {

struct Attachment {
    std::string type;   // "image/jpeg", lower case; "application/octet-stream" when none is given
    std::string name;   // the file name it was sent under, or empty
    std::string bytes;  // decoded
};

// In the order they stand in the message. A message that is not multipart has none.
std::vector<Attachment> MessageAttachments(std::string_view message);

// How a log line names an attachment: its file name, else its type.
std::string AttachmentLabel(const Attachment& a);

}  // namespace gavlin
