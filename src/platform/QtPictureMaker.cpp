/*
 * Makes the site's picture and thumbnail with Qt's image classes. make checks the kind by the
 * first bytes and that an installed image format reads it, then bounds the pixel count from the
 * header before decoding. It decodes the photo upright, Fresh redraws the pixels into new images
 * at the two sizes, and Jpeg encodes each one. The thumbnail is drawn from the already reduced
 * picture, not from the sender's file.
 */
#include "platform/QtPictureMaker.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace gavlin {

namespace {

// The pixels alone, at most side pixels on the long side, on white (a PNG's
// transparent parts), in a new image: no text keys, no colour profile of the
// sender's, nothing else carried over.
QImage Fresh(const QImage& source, int side) {
    // Only shrinks. A 4000 x 3000 photo becomes 1600 x 1200, and its thumbnail 400 x 300. A 300 x
    // 200 photo keeps its size at both.
    QSize size = source.size();
    if (size.width() > side || size.height() > side) size.scale(side, side, Qt::KeepAspectRatio);
    // Scaling an extreme aspect ratio can round a side to zero; at least one pixel per side keeps
    // the image non-null.
    size = size.expandedTo(QSize(1, 1));
    QImage out(size, QImage::Format_RGB32);
    // RGB32 has no alpha, so the white fill drawn first decides what transparent pixels become.
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), source);
    painter.end();
    return out;
}

std::string Jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.setOptimizedWrite(true);
    writer.setProgressiveScanWrite(true);
    // A failed encode surfaces as PictureError with Qt's reason, like every other failure of make.
    if (!writer.write(image))
        throw PictureError("the picture could not be written: " + writer.errorString().toStdString());
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

bool QtPictureMaker::reads(std::string_view kind) const {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    if (kind == "JPEG") return formats.contains("jpeg");
    if (kind == "PNG") return formats.contains("png");
    if (kind == "WebP") return formats.contains("webp");
    return false;
}

MadePicture QtPictureMaker::make(std::string_view bytes) {
    const std::string_view kind = PictureKind(bytes);
    if (kind.empty()) throw PictureError("the file is not a JPEG, PNG or WebP picture");
    if (!reads(kind))
        throw PictureError(std::string(kind) +
                           " pictures cannot be read here: install the package "
                           "qt6-image-formats-plugins");
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A photo's pixels, not a bomb: 100 megapixels is more than any phone takes.
    QImageReader::setAllocationLimit(512);
    const QSize size = reader.size();
    // The size comes from the header alone. An invalid size skips this test and leaves the stop to
    // the allocation limit. For example, 12000 x 9000 is 108 million pixels and is refused.
    if (size.isValid() && static_cast<long long>(size.width()) * size.height() > 100'000'000LL)
        throw PictureError("the picture is too large: " + std::to_string(size.width()) + " x " +
                           std::to_string(size.height()) + " pixels");
    QImage image = reader.read();
    if (image.isNull())
        throw PictureError("the " + std::string(kind) +
                           " picture could not be read: " + reader.errorString().toStdString());
    MadePicture made;
    const QImage full = Fresh(image, kPictureSide);
    // Drawn from full rather than image: a smaller source, and already white where the sender's
    // file was transparent.
    const QImage thumbnail = Fresh(full, kThumbnailSide);
    made.picture = Jpeg(full);
    made.thumbnail = Jpeg(thumbnail);
    made.width = full.width();
    made.height = full.height();
    made.thumbnailWidth = thumbnail.width();
    made.thumbnailHeight = thumbnail.height();
    return made;
}

}  // namespace gavlin
