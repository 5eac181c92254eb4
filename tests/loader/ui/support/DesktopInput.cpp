/*
 * Drives the desktop for UI tests by running xdotool through a shell and reading what it prints.
 * Pointer moves, clicks and key presses all pass through Xdotool, which targets the display named
 * by ZQ_SCREEN_DISPLAY when that is set. TrayIconCentre lists this process's visible windows and
 * takes a small one as the tray icon.
 */
#include "DesktopInput.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace desktopinput {

bool Xdotool(const std::string& arguments, std::string* pOutput)
{
    // Input goes where the player gives it: the desktop's own X server (under weston, the one weston's
    // output window lives on).
    const char* screen = std::getenv("ZQ_SCREEN_DISPLAY");
    // An unset or empty ZQ_SCREEN_DISPLAY leaves DISPLAY as inherited, and stderr is merged into
    // the output that is read back.
    const std::string command =
        (screen != nullptr && *screen != '\0' ? "DISPLAY=" + std::string(screen) + " " : std::string()) + "xdotool " +
        arguments + " 2>&1";
    // Its messages go to the test's output when it fails.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string output;
    char buffer[256];
    // Each fgets call reads at most 255 characters, so longer lines arrive in pieces and are
    // joined unchanged.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        std::fprintf(stderr, "%s: status %d: %s\n", command.c_str(), status, output.c_str());
    }
    if (pOutput != nullptr) {
        *pOutput = output;
    }
    return status == 0;
}

bool LineUpPointer()
{
    // The pause lets the compositor take each motion before the next.
    return Xdotool("mousemove 0 0 sleep 0.1 mousemove 10000 10000 sleep 0.1");
}

bool PressKeys(const std::string& keys)
{
    return Xdotool("key --clearmodifiers " + keys);
}

bool ClickAt(const QPoint& global, int button, int repeat)
{
    // For example, ClickAt({200,200}, 1, 2) runs "mousemove 200 200 click --repeat 2 --delay 80
    // 1", which is two left clicks 80 ms apart.
    return Xdotool("mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click --repeat " +
                   std::to_string(repeat) + " --delay 80 " + std::to_string(button));
}

bool TrayIconCentre(QPoint& centre)
{
    // Each visible window becomes one line, because tr joins getwindowgeometry's KEY=VALUE lines
    // with spaces.
    const std::string command = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(::getpid()) +
                                " 2>/dev/null); do xdotool getwindowgeometry --shell $w | tr '\\n' ' '; echo; done";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    bool bFound = false;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        int window = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // Only windows up to 48×48 count, and if several match, the last one wins. For example,
        // X=100 Y=5 WIDTH=24 HEIGHT=24 gives a centre of (112,17).
        if (std::sscanf(line, "WINDOW=%d X=%d Y=%d WIDTH=%d HEIGHT=%d", &window, &x, &y, &width, &height) == 5 &&
            width > 0 && width <= 48 && height > 0 && height <= 48) {
            centre = QPoint(x + width / 2, y + height / 2);
            bFound = true;
        }
    }
    ::pclose(pipe);
    return bFound;
}

} // namespace desktopinput
