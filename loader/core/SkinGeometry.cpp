#include "SkinGeometry.h"

#include <cstddef>
#include <utility>

SkinRect PlaceSkin(int pictureWidth, int pictureHeight, const FrameMargins& frame, const SkinRect& workArea,
                   bool bCenter, int proposedLeft, int proposedTop)
{
    int x = proposedLeft;
    int y = proposedTop;
    if (bCenter) {
        const int framedWidth = pictureWidth + frame.left + frame.right;
        const int framedHeight = pictureHeight + frame.top + frame.bottom;
        // C++ integer division truncates towards zero, also for the negative differences of a picture
        // larger than the work area.
        x = (workArea.width() - framedWidth) / 2 + workArea.left;
        y = (workArea.height() - framedHeight) / 2 + workArea.top;
    }
    return SkinRect{x, y, x + pictureWidth, y + pictureHeight};
}

namespace {

// Collects the maximal runs of one row where belongs(pixel) holds.
template <typename Belongs>
void RowRuns(const std::uint32_t* row, int width, Belongs belongs, std::vector<std::pair<int, int>>& runs)
{
    runs.clear();
    int x = 0;
    while (x < width) {
        while (x < width && !belongs(row[x])) {
            ++x;
        }
        const int start = x;
        while (x < width && belongs(row[x])) {
            ++x;
        }
        if (x > start) {
            runs.emplace_back(start, x);
        }
    }
}

template <typename Belongs> std::vector<SkinRect> Bands(const PixelRows& rows, Belongs belongs)
{
    std::vector<SkinRect> bands;
    if (rows.pixels == nullptr || rows.width <= 0 || rows.height <= 0) {
        return bands;
    }
    std::vector<std::pair<int, int>> previous;
    std::vector<std::pair<int, int>> current;
    std::size_t bandStart = 0; // index in bands of the first rectangle of the open band
    for (int y = 0; y < rows.height; ++y) {
        RowRuns(rows.pixels + static_cast<std::ptrdiff_t>(y) * rows.stridePixels, rows.width, belongs, current);
        if (y > 0 && current == previous) {
            // Same runs as the row above: the open band grows by one row.
            for (std::size_t i = bandStart; i < bands.size(); ++i) {
                bands[i].bottom = y + 1;
            }
            continue;
        }
        bandStart = bands.size();
        for (const auto& run : current) {
            bands.push_back(SkinRect{run.first, y, run.second, y + 1});
        }
        previous.swap(current);
    }
    return bands;
}

} // namespace

std::vector<SkinRect> OpaqueBands(const PixelRows& rows)
{
    return Bands(rows, [](std::uint32_t pixel) { return (pixel >> 24) != 0; });
}

std::vector<SkinRect> NonKeyBands(const PixelRows& rows, std::uint32_t keyRgb)
{
    const std::uint32_t key = keyRgb & 0xFFFFFFu;
    return Bands(rows, [key](std::uint32_t pixel) { return (pixel & 0xFFFFFFu) != key; });
}
