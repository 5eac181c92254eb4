#pragma once

// The dialogs' layouts are given in dialog units, which on the system they were designed for depend on
// the dialog font. Here they are turned into pixels by one fixed conversion, the one of the 8-point
// dialog font at 96 dots per inch: a horizontal unit is a quarter of the average character width (6 px),
// a vertical unit an eighth of the character height (13 px).
namespace dialogunits {

constexpr int kCharWidth = 6;
constexpr int kCharHeight = 13;

constexpr int toPixelsX(int units)
{
    return units * kCharWidth / 4;
}

constexpr int toPixelsY(int units)
{
    return units * kCharHeight / 8;
}

// A rectangle given as left, top, width and height in dialog units, in pixels.
struct PixelRect
{
    int x;
    int y;
    int width;
    int height;
};

constexpr PixelRect toPixels(int left, int top, int width, int height)
{
    return PixelRect{toPixelsX(left), toPixelsY(top), toPixelsX(width), toPixelsY(height)};
}

} // namespace dialogunits
