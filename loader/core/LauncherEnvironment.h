#pragma once

#include <optional>
#include <string>

// What the launcher sets up for the window system and the web engine before its first window, from facts
// about this machine, so the player never has to.

// The machine as the launcher finds it at start.
struct LauncherHost
{
    bool bRoot = false;          // running as the superuser
    bool bHasRenderNode = false; // a GPU render node exists (/dev/dri/renderD*)
    // The variables as set (nullopt: not set at all).
    std::optional<std::string> chromiumFlags; // QTWEBENGINE_CHROMIUM_FLAGS
    std::optional<std::string> qpaPlatform;   // QT_QPA_PLATFORM
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> display;
    std::optional<std::string> quickBackend;     // QT_QUICK_BACKEND
    std::optional<std::string> xcbGlIntegration; // QT_XCB_GL_INTEGRATION
};

// The variables to set; nullopt leaves a variable as it is.
struct LauncherEnvironment
{
    std::optional<std::string> chromiumFlags;
    std::optional<std::string> qpaPlatform;
    std::optional<std::string> quickBackend;
    std::optional<std::string> xcbGlIntegration;
};

// The web engine refuses to start as root unless its sandbox is off ("--no-sandbox"), and without a GPU
// it must render in software ("--disable-gpu"); its log lines, which it writes to the console, are kept to
// fatal ones ("--log-level=3"). A flag already present (for --log-level, with any value) is not added
// again, and flags the host already has are kept. On a Wayland session that also offers XWayland the launcher asks for
// the xcb platform: Wayland lets no program place its own windows or grab keys system-wide, and the window pair needs
// both. A QT_QPA_PLATFORM with a value is always respected.
// Without a GPU, OpenGL would be the CPU imitating one: the web view's picture and the whole window around it
// would go through it on every frame, and loading it costs the start a good part of a second and the process
// tens of megabytes. Qt Quick, which draws the web view, then draws in software ("software"), and on X11 Qt
// loads no OpenGL at all ("none"). A backend or an X11 OpenGL integration chosen in the environment is
// respected; with a backend other than software, OpenGL stays available to it.
LauncherEnvironment DecideLauncherEnvironment(const LauncherHost& host);

// The folder of an executable path, with its trailing '/': "/opt/z/loader" gives "/opt/z/". Empty when the
// path holds no '/'.
std::string LauncherFolder(const std::string& executablePath);
