#pragma once

#include <cstdint>
#include <vector>

// Geometry of the skin windows: where a picture-shaped window goes on the desktop, and which of its
// pixels belong to it.

// A rectangle in pixels; right and bottom are exclusive, so width = right - left.
struct SkinRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const SkinRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

// What a window's frame adds on each side of its client area.
struct FrameMargins
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The frame of the skin's dialog template while the window is being created: a fixed 3-pixel dialog
// frame on every side and a 19-pixel caption. The skin drops both right after, but its place is computed
// with them, so the picture sits 3 pixels left of and about 12 pixels above the exact centre.
constexpr FrameMargins kTemplateCaptionFrame{3, 22, 3, 3};

// The screen rectangle of a skin window showing a picture of the given size. With bCenter, the picture
// enlarged by the frame (W x H) is centred on the work area: x = (work width - W) / 2 + work left and
// y = (work height - H) / 2 + work top, each division truncating towards zero. A picture larger than the
// work area therefore starts left of or above it. The window itself is exactly as large as the picture,
// not W x H. Without bCenter the window keeps the proposed origin.
SkinRect PlaceSkin(int pictureWidth, int pictureHeight, const FrameMargins& frame, const SkinRect& workArea,
                   bool bCenter, int proposedLeft, int proposedTop);

// Pixels as 32-bit words 0xAARRGGBB (the layout of QImage's ARGB32 and RGB32 formats), rows of
// stridePixels words from the top.
struct PixelRows
{
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stridePixels = 0;
};

// The pixels that belong to a window, as rectangles in y-x bands: each band is a run of rows with the
// same horizontal runs, rectangles within a band sorted by x, never touching each other, bands from the
// top. This is the form a window system's shape (and QRegion::setRects) takes.
//
// OpaqueBands: every pixel whose alpha is not 0 (a skin's visible pixels, soft edges included).
// NonKeyBands: every pixel whose colour (alpha ignored) differs from keyRgb, given as 0xRRGGBB.
std::vector<SkinRect> OpaqueBands(const PixelRows& rows);
std::vector<SkinRect> NonKeyBands(const PixelRows& rows, std::uint32_t keyRgb);

// A colour value of the form 0x00BBGGRR (red in the low byte) as 0xRRGGBB.
constexpr std::uint32_t RgbFromColorRef(std::uint32_t colorRef)
{
    return ((colorRef & 0xFFu) << 16) | (colorRef & 0xFF00u) | ((colorRef >> 16) & 0xFFu);
}
