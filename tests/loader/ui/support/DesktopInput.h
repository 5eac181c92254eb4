#pragma once

#include <string>

#include <QApplication>
#include <QPoint>

#include "NamedProcess.h"

// Input as a player gives it, through the X server of the virtual desktop (xdotool, XTEST), and waiting
// for its effects with the application's events flowing.
namespace desktopinput {

// Runs "xdotool <arguments>"; false when it failed. pOutput, when given, receives what it printed.
bool Xdotool(const std::string& arguments, std::string* pOutput = nullptr);
// Brings a nested compositor's pointer to where the X server has it. Weston's X11 back end moves its own
// pointer by the differences between the X server's positions and clamps it to its output, so a session
// that starts with the two apart (now and then one does) stays apart by that much: every click lands
// elsewhere. Pressing the pointer into two opposite corners makes both clamp there, which lines them up for
// the rest of the session. Harmless on a desktop without such a compositor.
bool LineUpPointer();
// Key names as xdotool takes them: "F9", "Escape", "alt+F4".
bool PressKeys(const std::string& keys);
// button 1 left, 3 right; repeat 2 for a double click.
bool ClickAt(const QPoint& global, int button = 1, int repeat = 1);

// The middle of this process's tray icon on the screen, once the tray has embedded it: the tray takes the
// icon's own small window, whose place Qt does not know.
bool TrayIconCentre(QPoint& centre);

// Lets the application handle its events until pred holds or time runs out.
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = 15000)
{
    return testsupport::waitFor(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            return pred();
        },
        timeoutMs);
}

} // namespace desktopinput
