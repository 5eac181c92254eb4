/*
 * Asks the window to minimise, then on Wayland clears Qt's minimised flag straight away.
 */
#include "MinimiseWindow.h"

#include <QGuiApplication>
#include <QWidget>

void MinimiseWindow(QWidget* pWindow)
{
    pWindow->showMinimized();
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        pWindow->setWindowState(pWindow->windowState() & ~Qt::WindowMinimized);
    }
}
