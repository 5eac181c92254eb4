/*
 * Stops Return, Enter and Escape in a window's key handling; every other key passes on.
 */
#include "DialogKeys.h"

#include <QKeyEvent>

bool SwallowCloseKeys(QKeyEvent* pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        pEvent->accept();
        return true;
    default:
        return false;
    }
}
