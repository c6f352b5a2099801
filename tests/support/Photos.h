#pragma once
// Photos as a phone takes them, made at test time: a JPEG whose pixels lie
// on their side with an EXIF block saying so (orientation 6: turn a quarter
// clockwise to view) and a GPS position, and helpers that look at what came out.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

namespace gavlin::test {

// The GPS latitude the photo carries, as its EXIF rationals hold it (59/1 20/1 1234/100).
inline const std::string kGpsLatitudeBytes =
    std::string("\0\0\0\x3B\0\0\0\x01\0\0\0\x14\0\0\0\x01\0\0\x04\xD2\0\0\0\x64", 24);

inline std::string EncodedImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Stored width x height, left half red and right half blue; viewed upright
// (turned a quarter clockwise) the red half is on top.
inline std::string SidewaysPhoto(int width = 2000, int height = 1000) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height, Qt::red);
    p.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    p.end();
    std::string jpeg = EncodedImage(image, "JPEG");
    // The EXIF block, big-endian: IFD0 with the orientation and a pointer to
    // the GPS IFD, which holds the latitude reference and the latitude.
    std::string tiff("MM\0\x2A\0\0\0\x08", 8);
    const auto u16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v >> 8);
        s += static_cast<char>(v & 0xFF);
    };
    const auto u32 = [&](std::string& s, unsigned v) {
        u16(s, v >> 16);
        u16(s, v & 0xFFFF);
    };
    // IFD0 at 8: 2 entries (2 + 24 + 4 = 30 bytes); the GPS IFD at 38.
    u16(tiff, 2);
    u16(tiff, 0x0112), u16(tiff, 3), u32(tiff, 1), u16(tiff, 6), u16(tiff, 0);
    u16(tiff, 0x8825), u16(tiff, 4), u32(tiff, 1), u32(tiff, 38);
    u32(tiff, 0);
    // GPS IFD at 38: 2 entries (30 bytes); the rationals at 68.
    u16(tiff, 2);
    u16(tiff, 0x0001), u16(tiff, 2), u32(tiff, 2), tiff += std::string("N\0\0\0", 4);
    u16(tiff, 0x0002), u16(tiff, 5), u32(tiff, 3), u32(tiff, 68);
    u32(tiff, 0);
    tiff += kGpsLatitudeBytes;
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    std::string segment("\xFF\xE1", 2);
    u16(segment, static_cast<unsigned>(app1.size() + 2));
    segment += app1;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The markers of a JPEG's segments before its scan data (0xE0 for JFIF,
// 0xE1 for EXIF, 0xFE for a comment, ...).
inline std::vector<int> JpegMarkers(const std::string& jpeg) {
    std::vector<int> markers;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        markers.push_back(marker);
        if (marker == 0xDA) break;
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    }
    return markers;
}

inline QImage Decoded(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Whether a pixel is mostly red (or mostly blue), allowing for JPEG's blur.
inline bool Reddish(QColor c) {
    return c.red() > 180 && c.blue() < 80;
}
inline bool Bluish(QColor c) {
    return c.blue() > 180 && c.red() < 80;
}

}  // namespace gavlin::test
