#pragma once

#include <string>
#include <vector>

namespace e2e {

struct WindowGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Colour
{
    int red = -1;
    int green = -1;
    int blue = -1;
};

// The windows of the virtual desktop as a player meets them, through xdotool (XTEST input, like a real
// mouse and keyboard).
namespace desktop {

// The ids of the shown windows whose title is exactly title.
std::vector<std::string> visibleWindows(const std::string& title);
bool isShown(const std::string& title);
// Waits until a window of that title is shown (or hidden) or timeoutMs passed.
bool waitShown(const std::string& title, int timeoutMs);
bool waitHidden(const std::string& title, int timeoutMs);

WindowGeometry geometry(const std::string& windowId);
bool click(int x, int y);
// The colour the screen shows at x, y ({-1, -1, -1} when it cannot be read).
Colour pixelAt(int x, int y);
// Gives the window the keyboard focus and presses the keys ("Return", "alt+F4").
bool pressKeysIn(const std::string& windowId, const std::string& keys);
// Saves the whole screen as a PNG (for a person reading a failed run).
void screenshot(const std::string& file);
// The text the screen shows in a rectangle, read from its pixels by optical character recognition
// (tesseract, English): light text on a dark ground, as the demo game client draws it. workFile: a PNG
// file the picture goes through.
std::string readText(const WindowGeometry& area, const std::string& workFile);

} // namespace desktop
} // namespace e2e
