#pragma once

#include <QPoint>

#include "WindowDrag.h"

class QWidget;

// Runs a drag of a top-level window that a press began and the pointer has just carried past the drag
// threshold (PendingDrag::StartsAt). On a Wayland session (natively, or XWayland's windows) the compositor
// runs it: only it can place a window there, and it runs the drag from the press point. On X11 the window
// follows the pointer itself (FollowHandDrag at each later pointer position, until the button is up): an X11
// window manager asked this late runs the move from the pointer's position when it hears of it, losing the
// travel so far, and one that hears of it after the button went up keeps the window on the pointer until
// the next click. User-interface thread only.
void StartWindowDrag(QWidget* pWindow, const PendingDrag& drag, const QPoint& pointer, HandDrag& hand, int minWidth,
                     int minHeight);

// Puts the window where a hand drag has it for this pointer position.
void FollowHandDrag(QWidget* pWindow, const HandDrag& hand, const QPoint& pointer);
