#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QWidget>

// What the player sees, read back from the screen: the root window of the desktop's X display
// (ZQ_SCREEN_DISPLAY when the desktop sets it, else this process's display), where a compositor has
// blended every window. Under weston that display holds weston's whole output.
namespace screenpixels {

// The whole screen now; a null image when it cannot be read.
QImage GrabScreen();

// Each channel within tolerance.
bool SameColour(QRgb a, QRgb b, int tolerance = 16);

// A point of a widget that must show a colour on the screen (global coordinates).
struct Probe
{
    QPoint global;
    QRgb colour;
};

// Up to count points of the widget whose own rendering is opaque, spread over it, with that colour:
// what the screen shows there when the widget is on top and unobscured.
std::vector<Probe> OpaqueProbes(QWidget* pWidget, int count = 9);

// How many probes the screen shows.
int Matching(const QImage& screen, const std::vector<Probe>& probes, int tolerance = 16);

// Where the top-left corner of a top-level window is on the screen, found by its own opaque pixels (web
// views left out, whose rendering a grab may not hold); nullopt when the screen does not show it whole. A
// Wayland client never learns its window's place, so this is how a test finds it there.
std::optional<QPoint> LocateWindow(const QImage& screen, QWidget* pWindow);

// Saves the screen to $ZQ_SHOT_DIR/<name>.png when that folder is set (for a person to look at).
void SaveShot(const QImage& screen, const char* name);

} // namespace screenpixels
