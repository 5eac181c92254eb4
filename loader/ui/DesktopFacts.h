#pragma once

#include <QRect>

// What the launcher needs to know about the desktop it runs on, and its notes about it in the log. Each
// question is answered for the desktop as it is when asked. User-interface thread only.
namespace desktopfacts {

// False on an X11 display without a compositing manager (no owner of the _NET_WM_CM_S<screen>
// selection), where per-pixel alpha is not blended; true otherwise (Wayland compositors always blend).
bool IsCompositing();

// True when the X11 display is XWayland, a Wayland session's X server: its key grabs hear keys only while one
// of its windows has the focus. False on other X servers and on other platforms.
bool IsXWayland();

// True on a Wayland session, natively (Qt's wayland platform) or through XWayland: the compositor places
// and stacks every top-level window itself and knows where its panels are; a window's own placement is
// at most a hint there.
bool IsWaylandSession();

// False where the window manager cannot minimise windows: an X11 window manager that does not list
// _NET_WM_STATE_HIDDEN among what it supports (weston's, for XWayland's windows), or none at all. A window
// asked to minimise there stays on the screen, and Qt, taking it for minimised, stops drawing its page.
bool CanMinimise();

// For a window that is to hide where nothing could bring it back (no system-wide F9, no tray): true when
// it is to be minimised instead, false where nothing minimises it either and it stays shown. The log
// says once which applies.
bool MinimiseInsteadOfHiding();

// True when the session's tray is a StatusNotifierItem host on D-Bus (a StatusNotifierWatcher with a
// host registered): the tray icon is then an item that the host shows, activated by a single click,
// with the menu the item exports.
bool HasStatusNotifierHost();

// The work area less the panels that reserve no screen space (X11 windows of the dock type inside it):
// each such panel is cut off at the side that keeps most of the area. Other desktops: work unchanged.
QRect ClearOfUnreservedPanels(const QRect& work);

// Writes text as one line of the launcher's log ("desktop" tag), the first time key is noted in this
// process; later notes of the same key write nothing.
void NoteOnce(const char* key, const char* text);

} // namespace desktopfacts
