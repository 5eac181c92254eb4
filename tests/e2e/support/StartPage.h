#pragma once

#include "DesktopWindows.h"
#include "DialogUnits.h"

namespace e2e {

// Places in the main window, from its layout in dialog units: the web page, and the close button.
constexpr dialogunits::PixelRect kPagePlace = dialogunits::toPixels(468, 189, 426, 207);
constexpr dialogunits::PixelRect kCloseButton = dialogunits::toPixels(918, 122, 15, 14);
// The start page puts the game link, a golden button 65 pixels high, at the top of its right column, 14
// pixels below the page's top and 15 pixels in from its right edge, about 210 pixels wide.
constexpr int kGameLinkX = kPagePlace.x + kPagePlace.width - 210 / 2;
constexpr int kGameLinkY = kPagePlace.y + 14 + 65 / 2;
// A point of the button's face clear of its text.
constexpr int kGameLinkFaceX = kPagePlace.x + kPagePlace.width - 200;

inline bool isGolden(const Colour& colour)
{
    return colour.red > 200 && colour.green > 150 && colour.blue < 140;
}

} // namespace e2e
