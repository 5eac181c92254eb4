#pragma once

#include <array>
#include <vector>

#include "SkinGeometry.h"

// Geometry of the game window's self-drawn frame: a caption strip at the top and thin borders on the
// other three sides, painted from one picture, with six picture buttons in the caption. Coordinates are
// relative to the window's top-left corner; rectangles exclude their right and bottom edges.

constexpr int kGameCaptionHeight = 25;
constexpr int kGameBorderWidth = 3;

// The frame picture and the caption buttons' picture strips (3 frames each).
constexpr int kGameCaptionImageId = 146;
constexpr unsigned kCaptionButtonFrames = 3;
// The strips by list position; a button's position is fixed by the button table below.
constexpr std::array<int, 6> kCaptionButtonImageIds = {185, 172, 171, 165, 164, 163};

// The caption buttons' command numbers.
constexpr int kCmdLeaveGame = 110;
constexpr int kCmdMaximizeRestore = 111;
constexpr int kCmdMinimize = 112;
constexpr int kCmdHideShow = 113;
constexpr int kCmdTrayMenu = 114;
constexpr int kCmdReleaseMemory = 117;

// The smallest size the player can drag the frame to: both caption ends, the title and the buttons fit.
constexpr int kGameMinimumWidth = 400;
constexpr int kGameMinimumHeight = 2 * kGameCaptionHeight + kGameBorderWidth;

// The web page's rectangle: the window less the borders on the left, right and bottom and less the
// caption at the top. Never negative in size.
SkinRect GameClientArea(int width, int height, int captionHeight = kGameCaptionHeight,
                        int borderWidth = kGameBorderWidth);

struct CaptionButtonPlace
{
    int command = 0;
    int imageIndex = 0; // position in kCaptionButtonImageIds
    SkinRect rect;
};

// The six caption buttons in the order they are created: 110 to 114 (images at positions 5 down to 1),
// then 117 (image at position 0). Each keeps a fixed distance from the window's right edge.
std::array<CaptionButtonPlace, 6> CaptionButtonPlaces(int windowWidth);

// One piece of the frame: the source rectangle of the frame picture stretched onto the destination.
struct FramePiece
{
    SkinRect dest;
    SkinRect source;
};

// The pieces of the frame of a width x height window drawn from an imageWidth x imageHeight picture, in
// drawing order: bottom border, bottom-right corner (the grip), bottom-left corner, left and right
// borders, then the caption's stretched middle and its two 50-pixel ends on top of it.
std::array<FramePiece, 8> FramePieces(int width, int height, int imageWidth, int imageHeight,
                                      int captionHeight = kGameCaptionHeight, int borderWidth = kGameBorderWidth);

// The program icon in the caption: at 10,3, 1.2 times the small icon size (truncated).
SkinRect CaptionIconRect(int smallIconWidth, int smallIconHeight);

struct CaptionPoint
{
    int x = 0;
    int y = 0;
};

// The top-left corner of the title: right of the icon (10 plus twice the small icon width, 8), or at 10,5
// when there is no icon.
CaptionPoint CaptionTitlePosition(bool bIconShown, int smallIconWidth);

// The maximised window covers the work area exactly.
SkinRect MaximizedRect(const SkinRect& workArea);
// The first normal-state rectangle: 15 % of the work area's width and height in from its top-left corner,
// 70 % of its width and height in size, each value truncated.
SkinRect InitialRestoreRect(const SkinRect& workArea);

// Where the pointer is on the frame, as the window system's hit codes name it.
enum class FrameHit
{
    Nowhere = 0,
    Client = 1,
    Caption = 2,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// The borders (within kGameBorderWidth of an edge, the top edge included) resize; along an edge the last
// kGameCaptionHeight pixels next to a corner resize diagonally, as the frame picture's corner pieces
// show. The rest of the caption strip moves the window; everything else is the page.
FrameHit GameFrameHitTest(int x, int y, int width, int height);
bool IsSizingHit(FrameHit hit);
// More than 2 pixels inside the window on every side: the frame's own pointer is shown there, the sizing
// pointers nearer the edges.
bool IsWellInside(int x, int y, int width, int height);

// The window's shape: a width x height rectangle whose corners are cut by ellipses of the given size. A
// pixel belongs to the shape when its centre lies inside the rounded rectangle. As bands (see
// OpaqueBands): rectangles from the top, one per run of rows of equal extent.
std::vector<SkinRect> RoundedWindowBands(int width, int height, int ellipseWidth, int ellipseHeight);
