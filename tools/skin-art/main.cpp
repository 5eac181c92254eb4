// zanthora-skin-art <folder>: draws every picture of the launcher into <folder> as <number>.png.
// zanthora-skin-art --icons <folder>: draws the desktop icon (the gem of picture 144) in each size of the
// hicolor theme into <folder> as zanthora-<size>.png.

#include <cstdio>
#include <cstring>
#include <functional>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include "SkinArt.h"

namespace {

// The expected size of one picture, checked against what draw returns before anything is written;
// id also names the output file.
struct Picture
{
    int id;
    int width;
    int height;
    std::function<QImage()> draw;
};

} // namespace

int main(int argc, char** argv)
{
    // No window is needed; text still needs the font database of a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Set before QGuiApplication is constructed, since the platform plugin is chosen there; a
        // value already present in the environment is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // Accepts either one folder alone, or "--icons" followed by one folder; any other argument
    // list ends with status 2.
    const bool icons = argc == 3 && std::strcmp(argv[1], "--icons") == 0;
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: zanthora-skin-art [--icons] <folder>\n");
        return 2;
    }
    // In both forms the folder is the last argument.
    const char* folderName = argv[argc - 1];
    const QDir folder(QString::fromLocal8Bit(folderName));
    if (!folder.exists()) {
        std::fprintf(stderr, "zanthora-skin-art: %s does not exist\n", folderName);
        return 2;
    }
    if (icons) {
        int failures = 0;
        // The hicolor sizes, each drawn from picture 144 and saved with an alpha channel whatever
        // format DrawIcon returns.
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage image = DrawIcon(144, size).convertToFormat(QImage::Format_ARGB32);
            const QString path = folder.filePath(QStringLiteral("zanthora-%1.png").arg(size));
            if (!image.save(path, "PNG", 9)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ++failures;
            }
        }
        // Every size is attempted even after a failure; the status is 1 if any file could not be
        // written.
        return failures == 0 ? 0 : 1;
    }

    // These sizes must match what the drawing functions produce; a mismatch is reported and that
    // picture is not written.
    const Picture pictures[] = {
        {132, 1447, 806, DrawMainPicture},
        {146, 594, 523, DrawGameFrame},
        {163, 61, 21, [] { return DrawCaptionButton(163); }},
        {164, 61, 21, [] { return DrawCaptionButton(164); }},
        {165, 61, 21, [] { return DrawCaptionButton(165); }},
        {171, 61, 21, [] { return DrawCaptionButton(171); }},
        {172, 63, 21, [] { return DrawCaptionButton(172); }},
        {185, 97, 21, [] { return DrawCaptionButton(185); }},
        {166, 69, 23, [] { return DrawCompanionButton(166); }},
        {167, 69, 23, [] { return DrawCompanionButton(167); }},
        {176, 500, 62, [] { return DrawCompanionButton(176); }},
        {177, 500, 62, [] { return DrawCompanionButton(177); }},
        {178, 500, 62, [] { return DrawCompanionButton(178); }},
        {179, 500, 62, [] { return DrawCompanionButton(179); }},
        {183, 36, 36, DrawCursor},
        {144, 48, 48, [] { return DrawIcon(144); }},
        {128, 48, 48, [] { return DrawIcon(128); }},
    };

    int failures = 0;
    for (const Picture& picture : pictures) {
        QImage image = picture.draw();
        // A wrong size counts as a failure, and any existing file of that number is left as it is.
        if (image.width() != picture.width || image.height() != picture.height) {
            std::fprintf(stderr, "%d: drawn as %dx%d, must be %dx%d\n", picture.id, image.width(), image.height(),
                         picture.width, picture.height);
            ++failures;
            continue;
        }
        // Opaque pictures are stored without an alpha channel, the others as 8-bit RGBA.
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
        const QString path = folder.filePath(QString::number(picture.id) + QStringLiteral(".png"));
        // PNG is lossless, so the value 9 affects only file size and writing time, never the
        // pixels.
        if (!image.save(path, "PNG", 9)) {
            std::fprintf(stderr, "%d: cannot write %s\n", picture.id, qPrintable(path));
            ++failures;
        }
    }
    // Status 1 when any picture had the wrong size or could not be written, 0 otherwise.
    return failures == 0 ? 0 : 1;
}
