/*
 * Works the virtual desktop through outside tools run by runCommand: xdotool finds windows, reads
 * their geometry, moves the mouse and presses keys; import grabs the root window as text or as an
 * image; tesseract reads text from an image. Each function parses the tool's standard output. A
 * tool that fails gives an empty list, an empty string, false or a default value, not an
 * exception. waitShown and waitHidden poll isShown through waitFor until the window appears or
 * goes, or the time runs out.
 */
#include "DesktopWindows.h"

#include <cstdio>
#include <sstream>

#include "Command.h"
#include "NamedProcess.h"

namespace e2e::desktop {

std::vector<std::string> visibleWindows(const std::string& title)
{
    // A window that closes while the search looks at it makes xdotool complain; it is simply not listed.
    const CommandResult result =
        runCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, ErrorOutput::Dropped);
    // xdotool prints one window id per line, and blank lines are skipped. A failed search leaves
    // out empty, so the list is empty.
    std::vector<std::string> ids;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            ids.push_back(line);
        }
    }
    return ids;
}

bool isShown(const std::string& title)
{
    return !visibleWindows(title).empty();
}

bool waitShown(const std::string& title, int timeoutMs)
{
    return testsupport::waitFor([&] { return isShown(title); }, timeoutMs);
}

bool waitHidden(const std::string& title, int timeoutMs)
{
    return testsupport::waitFor([&] { return !isShown(title); }, timeoutMs);
}

WindowGeometry geometry(const std::string& windowId)
{
    const CommandResult result = runCommand({"xdotool", "getwindowgeometry", "--shell", windowId});
    WindowGeometry geometry;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // The --shell output is KEY=VALUE lines. Only X, Y, WIDTH and HEIGHT are kept, and a key
        // that is missing stays 0.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        // "WIDTH=800" gives key "WIDTH" and value 800.
        const int value = std::stoi(line.substr(equals + 1));
        if (key == "X") {
            geometry.x = value;
        } else if (key == "Y") {
            geometry.y = value;
        } else if (key == "WIDTH") {
            geometry.width = value;
        } else if (key == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

bool click(int x, int y)
{
    // Succeeds only when xdotool exits with status 0.
    return runCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).status == 0;
}

Colour pixelAt(int x, int y)
{
    // One pixel of the root window as text: "0,0: (R,G,B)  #RRGGBB  srgb(R,G,B)".
    const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    const CommandResult result = runCommand({"import", "-window", "root", "-depth", "8", "-crop", crop, "txt:-"});
    Colour colour;
    // rfind finds the last ": (", where the colour triple starts. From "0,0: (255,215,0)  …"
    // sscanf fills 255, 215 and 0. Any part it cannot read, and all three when the text is
    // missing, stay at -1.
    const size_t open = result.out.rfind(": (");
    if (open != std::string::npos) {
        std::sscanf(result.out.c_str() + open, ": (%d,%d,%d)", &colour.red, &colour.green, &colour.blue);
    }
    return colour;
}

bool pressKeysIn(const std::string& windowId, const std::string& keys)
{
    // Because of &&, the keys are pressed only when focusing worked. --sync waits until the focus
    // has moved, so the keys reach that window.
    return runCommand({"xdotool", "windowfocus", "--sync", windowId}).status == 0 &&
           runCommand({"xdotool", "key", keys}).status == 0;
}

void screenshot(const std::string& file)
{
    // The status is not checked: a missing screenshot does not change the test's result.
    runCommand({"import", "-window", "root", file});
}

std::string readText(const WindowGeometry& area, const std::string& workFile)
{
    // The crop geometry is WIDTHxHEIGHT+X+Y, so {x 10, y 20, width 300, height 40} gives
    // "300x40+10+20".
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    // Dark text on a light ground in grey reads best. One thread: tesseract's own threads only spin on a
    // loaded machine (a minute instead of a fifth of a second).
    if (runCommand({"import", "-window", "root", "-crop", crop, "-colorspace", "Gray", "-negate", workFile}).status !=
        0) {
        // A failed grab gives the same result as a picture with no readable text.
        return std::string();
    }
    // env sets OMP_THREAD_LIMIT for tesseract alone. "-" makes tesseract write the text to
    // standard output, which becomes the result.
    return runCommand({"env", "OMP_THREAD_LIMIT=1", "tesseract", workFile, "-"}, ErrorOutput::Dropped).out;
}

} // namespace e2e::desktop
