#pragma once

#include <string>
#include <vector>

// Whether the X server the launcher talks to is XWayland, the X server of a Wayland session. XWayland
// grants key grabs on its root window but hears keys only while one of its own windows has the focus, so a
// grab there is no system-wide key.

// What an X server shows of itself.
struct XServerTraits
{
    bool bXWaylandExtension = false;      // it offers the "XWAYLAND" extension (Xwayland 23 and later)
    std::vector<std::string> outputNames; // its screens' output names as the window system reports them
};

// True for the extension, or for an output named "XWAYLAND" followed by its number, the names every
// Xwayland gives its outputs (Xwayland 22, Debian 12's, has no such extension).
bool IsXWaylandServer(const XServerTraits& traits);
