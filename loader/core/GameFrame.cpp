/*
 * Pure geometry for the self-drawn game window, computed from the sizes passed in and the
 * constants here. It gives the client area, the six caption buttons, the picture pieces of the
 * frame, the icon and title spots, the maximised and first restore rectangles, pointer hit codes,
 * and the rounded window shape as row bands. The button table and the hit test both measure from
 * the window's right and bottom edges, so their results follow any resize.
 */
#include "GameFrame.h"

#include <algorithm>
#include <cmath>

namespace {

SkinRect RectOf(int x, int y, int width, int height)
{
    // Turns a width and height into exclusive right and bottom edges: RectOf(10, 3, 19, 19) gives
    // {10, 3, 29, 22}.
    return SkinRect{x, y, x + width, y + height};
}

// How far the caption buttons sit from the window's right edge: left and right offsets, top and bottom.
struct ButtonOffsets
{
    int command;
    int imageIndex;
    int fromRightLeft;
    int fromRightRight;
};

constexpr int kButtonTop = 2;
constexpr int kButtonBottom = 23;

// Each row ties a command to its picture strip position and its span from the right edge. In an
// 800-pixel window, leave-game covers x 774 to 795 and rows 2 to 23.
constexpr ButtonOffsets kButtonOffsets[] = {
    {kCmdLeaveGame, 5, 26, 5}, {kCmdMaximizeRestore, 4, 49, 28}, {kCmdMinimize, 3, 72, 51},
    {kCmdHideShow, 2, 95, 74}, {kCmdTrayMenu, 1, 119, 97},       {kCmdReleaseMemory, 0, 162, 130},
};

constexpr int kCaptionEndWidth = 50;
constexpr int kCaptionMiddleSourceX = 50;
constexpr int kCaptionMiddleSourceWidth = 5;

constexpr int kIconLeft = 10;
constexpr int kIconTop = 3;

// Pixels from an edge within which the sizing pointers are shown.
constexpr int kEdgeSlack = 2;

// Pixels cut from one side of row `row` (counted from the nearest top or bottom edge) by a corner ellipse.
int CornerInset(int row, double radiusX, double radiusY)
{
    // Distance from the row's pixel centre to the ellipse's middle row; rows at or past the middle
    // are not cut.
    const double dy = radiusY - (row + 0.5);
    if (dy <= 0.0) {
        return 0;
    }
    // Half-width of the ellipse at this row; the max keeps rounding from taking a negative root.
    // With radii 5 and row 0: dy 4.5, sqrt(0.19) ≈ 0.436, reach ≈ 2.18.
    const double reach = radiusX * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (radiusY * radiusY)));
    // Pixel x lies outside when its centre x + 0.5 is left of the ellipse's edge at this row.
    const double edge = radiusX - reach;
    // Continuing the example, edge ≈ 2.82 and ceil(2.32) is 3, so pixels 0 to 2 are cut (centres
    // 0.5, 1.5, 2.5) and pixel 3 (centre 3.5) stays.
    return std::max(0, static_cast<int>(std::ceil(edge - 0.5)));
}

} // namespace

SkinRect GameClientArea(int width, int height, int captionHeight, int borderWidth)
{
    // The max calls keep right at or past left and bottom at or past top in tiny windows: width 4
    // gives right max(3, 1) = 3.
    const int right = std::max(borderWidth, width - borderWidth);
    const int bottom = std::max(captionHeight, height - borderWidth);
    return SkinRect{borderWidth, captionHeight, right, bottom};
}

std::array<CaptionButtonPlace, 6> CaptionButtonPlaces(int windowWidth)
{
    std::array<CaptionButtonPlace, 6> places;
    // Indexes kButtonOffsets by the array's size, so the table must hold exactly six rows.
    for (std::size_t i = 0; i < places.size(); ++i) {
        const ButtonOffsets& offsets = kButtonOffsets[i];
        places[i] = CaptionButtonPlace{offsets.command, offsets.imageIndex,
                                       SkinRect{windowWidth - offsets.fromRightLeft, kButtonTop,
                                                windowWidth - offsets.fromRightRight, kButtonBottom}};
    }
    return places;
}

std::array<FramePiece, 8> FramePieces(int width, int height, int imageWidth, int imageHeight, int captionHeight,
                                      int borderWidth)
{
    const int W = width;
    const int H = height;
    const int IW = imageWidth;
    const int IH = imageHeight;
    const int C = captionHeight;
    const int B = borderWidth;
    const int E = kCaptionEndWidth;
    // Each border is stretched from one B x B square of the picture. Side borders run H - 2C tall,
    // between the caption and the C x C bottom corners. The caption middle stretches a
    // 5-pixel-wide column across the whole width, and the two 50-pixel ends are drawn over it.
    return {{
        {RectOf(0, H - B, W, B), RectOf(C, IH - B, B, B)},
        {RectOf(W - C, H - C, C, C), RectOf(IW - C, IH - C, C, C)},
        {RectOf(0, H - C, C, C), RectOf(0, IH - C, C, C)},
        {RectOf(0, C, B, H - 2 * C), RectOf(0, C, B, B)},
        {RectOf(W - B, C, B, H - 2 * C), RectOf(IW - B, C, B, B)},
        {RectOf(0, 0, W, C), RectOf(kCaptionMiddleSourceX, 0, kCaptionMiddleSourceWidth, C)},
        {RectOf(0, 0, E, C), RectOf(0, 0, E, C)},
        {RectOf(W - E, 0, E, C), RectOf(IW - E, 0, E, C)},
    }};
}

SkinRect CaptionIconRect(int smallIconWidth, int smallIconHeight)
{
    // 1.2 times, truncated, in integers so that no rounding of 1.2 creeps in.
    return RectOf(kIconLeft, kIconTop, smallIconWidth * 12 / 10, smallIconHeight * 12 / 10);
}

CaptionPoint CaptionTitlePosition(bool bIconShown, int smallIconWidth)
{
    if (!bIconShown) {
        return CaptionPoint{10, 5};
    }
    // With a 16-pixel icon the title starts at 42, 8.
    return CaptionPoint{10 + 2 * smallIconWidth, 8};
}

SkinRect MaximizedRect(const SkinRect& workArea)
{
    return workArea;
}

SkinRect InitialRestoreRect(const SkinRect& workArea)
{
    const int width = workArea.width();
    const int height = workArea.height();
    // A 1920 x 1040 work area at 0,0 gives left 288, top 156, width 1344, height 728.
    return RectOf(workArea.left + width * 15 / 100, workArea.top + height * 15 / 100, width * 70 / 100,
                  height * 70 / 100);
}

FrameHit GameFrameHitTest(int x, int y, int width, int height)
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return FrameHit::Nowhere;
    }
    const int B = kGameBorderWidth;
    const int corner = kGameCaptionHeight;
    const bool bLeft = x < B;
    const bool bRight = x >= width - B;
    const bool bTop = y < B;
    const bool bBottom = y >= height - B;
    const bool bNearLeft = x < corner;
    const bool bNearRight = x >= width - corner;
    const bool bNearTop = y < corner;
    const bool bNearBottom = y >= height - corner;

    // Corners are tested before the plain edges, so the 25 pixels along an edge next to a corner
    // size diagonally. In an 800-wide window, x 1, y 20 is TopLeft and x 30, y 1 is Top.
    if ((bTop && bNearLeft) || (bLeft && bNearTop)) {
        return FrameHit::TopLeft;
    }
    if ((bTop && bNearRight) || (bRight && bNearTop)) {
        return FrameHit::TopRight;
    }
    if ((bBottom && bNearLeft) || (bLeft && bNearBottom)) {
        return FrameHit::BottomLeft;
    }
    if ((bBottom && bNearRight) || (bRight && bNearBottom)) {
        return FrameHit::BottomRight;
    }
    if (bLeft) {
        return FrameHit::Left;
    }
    if (bRight) {
        return FrameHit::Right;
    }
    if (bTop) {
        return FrameHit::Top;
    }
    if (bBottom) {
        return FrameHit::Bottom;
    }
    // Past the borders, rows above 25 are caption and the rest is client.
    return y < kGameCaptionHeight ? FrameHit::Caption : FrameHit::Client;
}

bool IsSizingHit(FrameHit hit)
{
    const int code = static_cast<int>(hit);
    // Counts on the sizing codes filling 10 through 17 with no gap.
    return code >= static_cast<int>(FrameHit::Left) && code <= static_cast<int>(FrameHit::BottomRight);
}

bool IsWellInside(int x, int y, int width, int height)
{
    // In an 800-wide window, x from 3 to 796 qualifies.
    return x > kEdgeSlack && y > kEdgeSlack && x < width - 1 - kEdgeSlack && y < height - 1 - kEdgeSlack;
}

std::vector<SkinRect> RoundedWindowBands(int width, int height, int ellipseWidth, int ellipseHeight)
{
    std::vector<SkinRect> bands;
    if (width <= 0 || height <= 0) {
        return bands;
    }
    // Corner ellipses never reach past the middle of the rectangle.
    const double radiusX = std::min(ellipseWidth, width) / 2.0;
    const double radiusY = std::min(ellipseHeight, height) / 2.0;
    for (int y = 0; y < height; ++y) {
        // Measuring from the nearer edge gives the top and bottom corners the same cut, and one
        // inset serves both sides.
        const int inset = CornerInset(std::min(y, height - 1 - y), radiusX, radiusY);
        const int left = inset;
        const int right = width - inset;
        // Rows the corners cut away entirely get no band.
        if (right <= left) {
            continue;
        }
        // A row with the same extent as the band above extends it, so all the uncut middle rows
        // become one rectangle.
        if (!bands.empty() && bands.back().bottom == y && bands.back().left == left && bands.back().right == right) {
            bands.back().bottom = y + 1;
        } else {
            bands.push_back(SkinRect{left, y, right, y + 1});
        }
    }
    return bands;
}
