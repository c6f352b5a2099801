#pragma once
// Turns a photo as someone sent it into the two pictures a site shows: the
// picture at most kPictureSide pixels on its long side and a thumbnail of at
// most kThumbnailSide, both decoded and encoded anew as JPEG, turned upright
// by the photo's orientation tag and carrying none of its metadata (no
// camera, no time, no GPS position). The core asks for it through this
// interface; the program installs the Qt implementation (QtPictureMaker.h),
// and a build without Qt (the fuzz build) keeps the null one, which reads nothing.
#include <stdexcept>
#include <string>
#include <string_view>

namespace gavlin {

inline constexpr int kPictureSide = 1600;
inline constexpr int kThumbnailSide = 400;

struct MadePicture {
    std::string picture, thumbnail;  // JPEG files
    int width = 0, height = 0;
    int thumbnailWidth = 0, thumbnailHeight = 0;
};

// Why a file could not be made into a picture, for the operator ("the file is
// not a JPEG, PNG or WebP picture").
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "JPEG", "PNG", "WebP" by the file's first bytes; empty for anything else.
std::string_view PictureKind(std::string_view bytes);

class PictureMaker {
public:
    virtual ~PictureMaker() = default;
    // Throws PictureError when the bytes are no picture this maker reads.
    virtual MadePicture make(std::string_view bytes) = 0;
    // Whether it reads that kind ("WebP" needs a plugin that may be missing).
    virtual bool reads(std::string_view kind) const = 0;
};

// The maker in use: the one installed, else one that reads nothing.
PictureMaker& ThePictureMaker();
// Installs maker (not owned; nullptr: back to the null maker).
void UsePictureMaker(PictureMaker* maker);

}  // namespace gavlin
