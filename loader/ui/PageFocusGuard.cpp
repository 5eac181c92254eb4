/*
 * Filters focus events of a web view and of every widget child it gains. A focus that arrives by
 * Tab or Backtab is swallowed, and one with OtherFocusReason is sent to the same widget in its
 * place.
 */
#include "PageFocusGuard.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QWebEngineView>
#include <QWidget>

PageFocusGuard::PageFocusGuard(QWebEngineView* pView) : QObject(pView)
{
    pView->installEventFilter(this);
    for (QObject* pChild : pView->children()) {
        Watch(pChild);
    }
}

void PageFocusGuard::Watch(QObject* pObject)
{
    if (pObject->isWidgetType()) {
        pObject->installEventFilter(this);
    }
}

bool PageFocusGuard::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Widgets added later, to the view or to a watched widget, are watched too.
    if (pEvent->type() == QEvent::ChildAdded) {
        Watch(static_cast<QChildEvent*>(pEvent)->child());
        return false;
    }
    if (pEvent->type() != QEvent::FocusIn) {
        return false;
    }
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(pEvent)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) {
        return false;
    }
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(pWatched, &plain);
    return true;
}
