// Any bytes as a message: its attachments are found without a crash, and none
// is larger than the message that carries it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mail/Attachments.h"
#include "platform/PictureMaker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    for (const gavlin::Attachment& a : gavlin::MessageAttachments(message)) {
        if (a.bytes.size() > size) std::abort();
        (void)gavlin::PictureKind(a.bytes);
    }
    return 0;
}
