#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

// Xlib's types, without its macros in every file that includes this header.
typedef struct _XDisplay Display;

namespace bench {

// A rectangle on the screen, in pixels.
struct ScreenRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool contains(int nX, int nY) const { return nX >= x && nX < x + width && nY >= y && nY < y + height; }
};

// Reads what the X screen shows, from outside the programs that draw on it: the root window's pixels, which
// on a desktop with a compositor are the blended picture a person sees. Also finds a program's window.
// The screen must be 24-bit true colour (as Xvfb's -screen 0 WxHx24 is).
class ScreenProbe
{
public:
    // Opens $DISPLAY. Throws when there is none or its colours are not 8-bit red, green and blue.
    ScreenProbe();
    ~ScreenProbe();
    ScreenProbe(const ScreenProbe&) = delete;
    ScreenProbe& operator=(const ScreenProbe&) = delete;

    int width() const { return m_nWidth; }
    int height() const { return m_nHeight; }

    // nWidth pixels of row nY from nX, as 0xRRGGBB. One request to the server.
    std::vector<uint32_t> row(int nX, int nY, int nWidth);
    uint32_t pixel(int nX, int nY);
    // The largest viewable top-level window of the process (by its _NET_WM_PID), if it has one, in root
    // coordinates: inside a window manager's frame too.
    std::optional<ScreenRect> windowOf(pid_t pid);

private:
    bool ownedBy(unsigned long nWindow, unsigned long nPidAtom, pid_t pid);
    void findWindowOf(unsigned long nParent, unsigned long nPidAtom, pid_t pid, int nDepth,
                      std::optional<ScreenRect>& optFound);

    Display* m_pDisplay = nullptr;
    unsigned long m_nRoot = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

// The largest difference of the red, green and blue values of two 0xRRGGBB colours.
int colourDistance(uint32_t nA, uint32_t nB);

} // namespace bench
