/*
 * Holds one installed PictureMaker behind a global pointer and falls back to a built-in maker that
 * reads nothing and throws on make; PictureKind names JPEG, PNG or WebP from the leading bytes, or
 * gives an empty view.
 */
#include "platform/PictureMaker.h"

namespace gavlin {

namespace {

class NullPictureMaker : public PictureMaker {
public:
    MadePicture make(std::string_view) override { throw PictureError("this build of Gavlin cannot read pictures"); }
    bool reads(std::string_view) const override { return false; }
};

NullPictureMaker nullMaker;
PictureMaker* installed = nullptr;

}  // namespace

std::string_view PictureKind(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return "JPEG";
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return "PNG";
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "WebP";
    return {};
}

PictureMaker& ThePictureMaker() {
    // With none installed, callers get the fallback, so the reference is always usable.
    return installed ? *installed : nullMaker;
}

// Passing nullptr restores the fallback; the maker is not owned and must outlive its use.
void UsePictureMaker(PictureMaker* maker) {
    installed = maker;
}

}  // namespace gavlin
