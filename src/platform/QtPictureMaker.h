#pragma once
// The picture maker on Qt's image classes (QtGui only, no window needed):
// QImageReader with auto-transform reads the orientation tag, the pixels are
// drawn into a new image, and QImageWriter writes that as JPEG, so nothing of
// the sender's file but its pixels reaches the site.
#include "platform/PictureMaker.h"

namespace gavlin {

class QtPictureMaker : public PictureMaker {
public:
    MadePicture make(std::string_view bytes) override;
    bool reads(std::string_view kind) const override;
};

}  // namespace gavlin
