#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Whether the launcher has a display to show its windows on, decided before the window system library
// starts: without one that library ends the process with an abort and a message about reinstalling,
// which helps nobody. The launcher instead prints one line saying what is missing and how to give it,
// and ends with status 1.

// What the process was started with.
struct DisplayHost
{
    std::optional<std::string> qpaPlatform;    // QT_QPA_PLATFORM, as the launcher leaves it
    std::optional<std::string> display;        // DISPLAY (X11)
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY
    std::optional<std::string> xdgRuntimeDir;  // XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY lives
    std::optional<std::string> xdgSessionType; // XDG_SESSION_TYPE
    std::optional<std::string> xdgCurrentDesktop;
};

// Ways of reaching a display, given to DisplayCheck so that tests can answer for them.
struct DisplayProbes
{
    // True when an X server answers at this display name.
    std::function<bool(const std::string& display)> canOpenX;
    // True when a Wayland compositor accepts a connection on this socket path.
    std::function<bool(const std::string& socketPath)> canOpenWayland;
};

struct DisplayVerdict
{
    bool bFound = true;
    std::string strMessage; // the line for standard error when nothing was found, without its line end
};

// The window system plugins the launcher would try, in order, the way the window system library chooses
// them: QT_QPA_PLATFORM when set (a ';'-separated list), else "wayland" on a Wayland session that is not
// GNOME's, else "xcb".
std::vector<std::string> PlatformsToTry(const DisplayHost& host);

// The path of the Wayland socket, or empty when WAYLAND_DISPLAY is not set (a relative name lives in
// XDG_RUNTIME_DIR; without that folder there is no path).
std::string WaylandSocketPath(const DisplayHost& host);

// Found when one of the platforms to try reaches its display. Platforms that draw without a desktop
// (offscreen, vnc, eglfs ...) always count as found.
DisplayVerdict CheckDisplay(const DisplayHost& host, const DisplayProbes& probes);
