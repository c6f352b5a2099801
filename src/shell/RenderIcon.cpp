// Build helper: renders the program's logo drawing into the PNG sizes of the
// desktop's icon theme (hicolor/<n>x<n>/apps/gavlin.png).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    // Three arguments at least are needed: the drawing, the output directory and one size; a
    // missing one exits with 2, unlike the exit code 1 of a read or write failure.
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DRAWING.svg OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    // Set before QGuiApplication is built, which picks its platform then, so the helper runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
    if (!drawing.isValid()) {
        std::fprintf(stderr, "cannot read the drawing %s\n", argv[1]);
        return 1;
    }
    // Each argument from the third on is one size; "48" writes OUTDIR/48x48/apps/gavlin.png.
    for (int i = 3; i < argc; ++i) {
        const int size = std::stoi(argv[i]);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // The image starts with undefined pixels; transparent keeps the logo's background clear.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scales the drawing to the painter's whole device, so each size is a full square.
        drawing.render(&painter);
        painter.end();
        const auto dir = std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        // Makes any missing parent directories.
        std::filesystem::create_directories(dir);
        if (!image.save(QString::fromStdString((dir / "gavlin.png").string()))) {
            std::fprintf(stderr, "cannot write %s\n", (dir / "gavlin.png").c_str());
            return 1;
        }
    }
    return 0;
}
