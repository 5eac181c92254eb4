#pragma once

class QWidget;

// Minimises a top-level window. A Wayland compositor never tells a program that it brought a minimised
// window back, so there the window is only asked to minimise and keeps its normal state: Qt would otherwise
// take it for minimised for good, and its web pages, hidden with it, would stay blank once the compositor
// shows it again. User-interface thread only.
void MinimiseWindow(QWidget* pWindow);
