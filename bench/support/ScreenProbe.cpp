/*
 * Reads pixels and finds windows on an X display through Xlib. The constructor opens $DISPLAY,
 * installs a process-wide handler that swallows X errors, and requires a 24-bit visual with 8-bit
 * red, green and blue masks, so every pixel can be masked to 0xRRGGBB. row and pixel each fetch
 * one row of the root window as an image. windowOf walks the window tree from the root through
 * findWindowOf and ownedBy, matching _NET_WM_PID. colourDistance compares two such pixels.
 */
#include "ScreenProbe.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

namespace {

// Windows come and go while the probe looks at them; a request about a window that has just gone fails
// with BadWindow, which must not end the benchmark (Xlib's default handler exits the program).
int ignoreError(Display*, XErrorEvent*)
{
    // Returning lets the program go on; the failing call then reports its own failure value, such
    // as a null image or a zero status, which the callers here check.
    return 0;
}

struct ImageDeleter
{
    void operator()(XImage* pImage) const { XDestroyImage(pImage); }
};

} // namespace

ScreenProbe::ScreenProbe()
{
    const char* szDisplay = std::getenv("DISPLAY");
    if (szDisplay == nullptr || *szDisplay == '\0') {
        throw std::runtime_error("no display: run it under scripts/with-desktop.sh");
    }
    m_pDisplay = XOpenDisplay(szDisplay);
    if (m_pDisplay == nullptr) {
        throw std::runtime_error(std::string("cannot open display ") + szDisplay);
    }
    XSetErrorHandler(ignoreError);
    const int nScreen = DefaultScreen(m_pDisplay);
    m_nRoot = RootWindow(m_pDisplay, nScreen);
    m_nWidth = DisplayWidth(m_pDisplay, nScreen);
    m_nHeight = DisplayHeight(m_pDisplay, nScreen);
    const Visual* pVisual = DefaultVisual(m_pDisplay, nScreen);
    if (DefaultDepth(m_pDisplay, nScreen) != 24 || pVisual->red_mask != 0xff0000 || pVisual->green_mask != 0xff00 ||
        pVisual->blue_mask != 0xff) {
        // The destructor does not run when the constructor throws, so the display is closed here.
        XCloseDisplay(m_pDisplay);
        throw std::runtime_error("the screen is not 24-bit true colour");
    }
}

ScreenProbe::~ScreenProbe()
{
    XCloseDisplay(m_pDisplay);
}

std::vector<uint32_t> ScreenProbe::row(int nX, int nY, int nWidth)
{
    std::unique_ptr<XImage, ImageDeleter> pImage(
        XGetImage(m_pDisplay, m_nRoot, nX, nY, static_cast<unsigned>(nWidth), 1, AllPlanes, ZPixmap));
    // A region reaching off the screen makes the request fail, and that arrives here as a null
    // image.
    if (!pImage) {
        throw std::runtime_error("cannot read the screen at " + std::to_string(nX) + "," + std::to_string(nY));
    }
    std::vector<uint32_t> vecPixels(static_cast<std::size_t>(nWidth));
    for (int i = 0; i < nWidth; ++i) {
        // XGetPixel returns an unsigned long; the mask keeps only the 24 colour bits.
        vecPixels[static_cast<std::size_t>(i)] = static_cast<uint32_t>(XGetPixel(pImage.get(), i, 0)) & 0xffffff;
    }
    return vecPixels;
}

uint32_t ScreenProbe::pixel(int nX, int nY)
{
    return row(nX, nY, 1)[0];
}

std::optional<ScreenRect> ScreenProbe::windowOf(pid_t pid)
{
    // True asks only for an existing atom: None means no client has ever set _NET_WM_PID, so no
    // window can match.
    const Atom nPidAtom = XInternAtom(m_pDisplay, "_NET_WM_PID", True);
    if (nPidAtom == None) {
        return std::nullopt;
    }
    std::optional<ScreenRect> optFound;
    findWindowOf(m_nRoot, nPidAtom, pid, 0, optFound);
    return optFound;
}

bool ScreenProbe::ownedBy(Window nWindow, Atom nPidAtom, pid_t pid)
{
    Atom nType = None;
    int nFormat = 0;
    unsigned long nItems = 0;
    unsigned long nAfter = 0;
    unsigned char* pData = nullptr;
    const bool bRead = XGetWindowProperty(m_pDisplay, nWindow, nPidAtom, 0, 1, False, XA_CARDINAL, &nType, &nFormat,
                                          &nItems, &nAfter, &pData) == Success;
    const bool bOwned =
        bRead && pData != nullptr && nItems == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(pData)) == pid;
    if (pData != nullptr) {
        XFree(pData);
    }
    return bOwned;
}

void ScreenProbe::findWindowOf(Window nParent, Atom nPidAtom, pid_t pid, int nDepth,
                               std::optional<ScreenRect>& optFound)
{
    // A window manager puts each client window into a frame window of its own: the client is a child (or a
    // grandchild) of a child of the root.
    constexpr int kMaxDepth = 3;
    Window nRootReturn = 0;
    Window nParentReturn = 0;
    Window* pChildren = nullptr;
    unsigned nChildren = 0;
    if (XQueryTree(m_pDisplay, nParent, &nRootReturn, &nParentReturn, &pChildren, &nChildren) == 0) {
        return;
    }
    for (unsigned i = 0; i < nChildren; ++i) {
        XWindowAttributes attributes;
        // Windows that cannot be read or are not viewable are skipped together with everything
        // below them.
        if (XGetWindowAttributes(m_pDisplay, pChildren[i], &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        if (!ownedBy(pChildren[i], nPidAtom, pid)) {
            // The root's children are searched at depth 0, so windows down to three levels below
            // the root are examined; an owned window's own children are not searched.
            if (nDepth + 1 < kMaxDepth) {
                findWindowOf(pChildren[i], nPidAtom, pid, nDepth + 1, optFound);
            }
            continue;
        }
        int nX = 0;
        int nY = 0;
        Window nChild = 0;
        // Converts the window's origin to root coordinates, which places a client window that sits
        // inside a frame at its true spot.
        XTranslateCoordinates(m_pDisplay, pChildren[i], m_nRoot, 0, 0, &nX, &nY, &nChild);
        const long nArea = static_cast<long>(attributes.width) * attributes.height;
        // Keeps the largest owned window; on equal area the one found first stays.
        if (!optFound || nArea > static_cast<long>(optFound->width) * optFound->height) {
            optFound = ScreenRect{nX, nY, attributes.width, attributes.height};
        }
    }
    if (pChildren != nullptr) {
        XFree(pChildren);
    }
}

int colourDistance(uint32_t nA, uint32_t nB)
{
    int nLargest = 0;
    for (const int nShift : {16, 8, 0}) {
        const int nDifference =
            std::abs(static_cast<int>((nA >> nShift) & 0xff) - static_cast<int>((nB >> nShift) & 0xff));
        nLargest = std::max(nLargest, nDifference);
    }
    return nLargest;
}

} // namespace bench
