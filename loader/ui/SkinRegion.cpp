/*
 * Turns skin pictures into window shapes. Each picture is first brought to a 32-bit format and
 * viewed as PixelRows. OpaqueBands or NonKeyBands then scan it into rectangles, and
 * RegionFromBands makes a QRegion of them. AlphaCut and WindowMask prepare the picture and the
 * final mask.
 */
#include "SkinRegion.h"

#include <vector>

#include <QRect>

#include "SkinGeometry.h"

namespace {

QRegion RegionFromBands(const std::vector<SkinRect>& bands)
{
    std::vector<QRect> rects;
    rects.reserve(bands.size());
    for (const SkinRect& band : bands) {
        rects.emplace_back(band.left, band.top, band.width(), band.height());
    }
    QRegion region;
    if (!rects.empty()) {
        // The bands are already in the y-x banded order a region keeps internally.
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    }
    return region;
}

PixelRows RowsOf(const QImage& image)
{
    // The stride is counted in 32-bit pixels (bytesPerLine divided by four), since a scan line may
    // be padded beyond the picture's width.
    return PixelRows{reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(), image.height(),
                     static_cast<int>(image.bytesPerLine() / 4)};
}

} // namespace

QRegion OpaqueRegion(const QImage& image)
{
    if (image.isNull()) {
        return QRegion();
    }
    // Premultiplied or not, the alpha is the top byte of each 32-bit pixel.
    const QImage argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    return RegionFromBands(OpaqueBands(RowsOf(argb)));
}

QRegion NonKeyRegion(const QImage& image, QRgb key)
{
    if (image.isNull()) {
        return QRegion();
    }
    // RGB32 and ARGB32 share one pixel layout; any other format is converted first, so every
    // picture reaches the scan as 32-bit pixels.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    // Only the colour bytes of the key are kept, so its alpha never decides a match.
    return RegionFromBands(NonKeyBands(RowsOf(rgb), key & 0xFFFFFFu));
}

QImage AlphaCut(const QImage& image, int threshold)
{
    if (image.isNull()) {
        return image;
    }
    QImage cut = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < cut.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(cut.scanLine(y));
        for (int x = 0; x < cut.width(); ++x) {
            // A kept pixel gets alpha 255 and keeps its colour bytes. With threshold 128, a pixel
            // of alpha 200 becomes opaque, while one of alpha 127 becomes 0, transparent black.
            row[x] = qAlpha(row[x]) >= threshold ? (row[x] | 0xFF000000u) : 0u;
        }
    }
    return cut;
}

QRegion WindowMask(const QRegion& region)
{
    if (region.isEmpty()) {
        return QRegion(-1, -1, 1, 1);
    }
    return region;
}
