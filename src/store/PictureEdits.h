#pragma once
// Attaching a photo to an item by hand: the auction window's Picture button
// and `gavlin items picture KEY FILE` both call AttachPicture, and both leave
// the same lines in gavlin.log (through their EditLog).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/PictureMaker.h"
#include "store/RecordEdits.h"

namespace gavlin {

struct PictureResult {
    EditResult edit;      // Done; Refused (see why); Changed or Gone; FileFailed
    std::string why;      // Refused: why the photo makes no picture, for the operator
    MadePicture picture;  // Done: what was written
};

// Makes the photo (its bytes; source names it in the log) into the item's
// picture and thumbnail, replacing any it had. The item is the loaded record,
// found again by its page name; its record does not change. An item without a
// plain page name, or a file that is no picture the maker reads, is Refused.
PictureResult AttachPicture(const std::filesystem::path& dir, const LoadedRecord& loaded, std::string_view photo,
                            const std::string& source, EditLog* log);

}  // namespace gavlin
