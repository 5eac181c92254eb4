/*
 * Starts and follows window drags. StartWindowDrag records the start geometry in a HandDrag, hands
 * the drag to the compositor on a Wayland session when it can, and otherwise places the window
 * itself. FollowHandDrag then repositions the window at each later pointer position.
 */
#include "WindowSystemDrag.h"

#include <QWidget>
#include <QWindow>

#include "DesktopFacts.h"

namespace {

Qt::Edges QtEdges(FrameEdges edges)
{
    Qt::Edges qtEdges;
    qtEdges.setFlag(Qt::LeftEdge, edges.bLeft);
    qtEdges.setFlag(Qt::TopEdge, edges.bTop);
    qtEdges.setFlag(Qt::RightEdge, edges.bRight);
    qtEdges.setFlag(Qt::BottomEdge, edges.bBottom);
    return qtEdges;
}

} // namespace

void StartWindowDrag(QWidget* pWindow, const PendingDrag& drag, const QPoint& pointer, HandDrag& hand, int minWidth,
                     int minHeight)
{
    const FrameEdges edges = EdgesOfHit(drag.Hit());
    const QRect start = pWindow->geometry();
    // SkinRect takes right and bottom edges: a window at 10,20 of size 300×200 becomes
    // 10,20,310,220.
    hand.BeginResize(edges, drag.PressX(), drag.PressY(),
                     SkinRect{start.left(), start.top(), start.left() + start.width(), start.top() + start.height()},
                     minWidth, minHeight);
    QWindow* pHandle = pWindow->windowHandle();
    if (pHandle != nullptr && desktopfacts::IsWaylandSession()) {
        const bool bSystem = edges.any() ? pHandle->startSystemResize(QtEdges(edges)) : pHandle->startSystemMove();
        // When the compositor accepts, the hand drag ends because the compositor now moves the
        // window; when it refuses, the window follows the pointer.
        if (bSystem) {
            hand.End();
            return;
        }
    }
    FollowHandDrag(pWindow, hand, pointer);
}

void FollowHandDrag(QWidget* pWindow, const HandDrag& hand, const QPoint& pointer)
{
    const SkinRect rect = hand.RectAt(pointer.x(), pointer.y());
    if (hand.IsMove()) {
        pWindow->move(rect.left, rect.top);
    } else {
        pWindow->setGeometry(rect.left, rect.top, rect.width(), rect.height());
    }
}
