#pragma once

#include <QObject>

class QWebEngineView;

// Keeps the page from marking its first link when its window is shown again. A dialog that is shown
// hands the keyboard focus to its focus widget as if the player had tabbed into it, and the web engine
// answers a focus that arrives by tabbing by focusing the page's first link, with a visible focus ring.
// The guard turns such a focus into a plain one, which returns the focus to wherever it was in the page.
// Moving between elements inside the page with Tab is the engine's own business and is not affected.
//
// It watches the widgets that the engine puts into the view (the drawing surface takes the focus, and it
// is made again when the page's process is). User-interface thread.
class PageFocusGuard : public QObject
{
    Q_OBJECT
public:
    // Watches pView from now on; a child of pView.
    explicit PageFocusGuard(QWebEngineView* pView);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Watch(QObject* pObject);
};
