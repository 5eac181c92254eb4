/*
 * Geometry of dragging a self-drawn window. A frame hit maps to the edges it moves and to its
 * cursor. PendingDrag holds a press until the pointer passes the threshold, and HandDrag then
 * keeps the press point and starting rectangle and computes each later rectangle from the
 * pointer's travel. A move is a HandDrag with no edges, so RectAt shifts all four sides; a resize
 * goes through ResizedRect.
 */
#include "WindowDrag.h"

#include <algorithm>
#include <cstdlib>

FrameEdges EdgesOfHit(FrameHit hit)
{
    FrameEdges edges;
    // Corners set two flags and sides one; any other hit leaves all four false, which HandDrag
    // treats as a move.
    edges.bLeft = hit == FrameHit::Left || hit == FrameHit::TopLeft || hit == FrameHit::BottomLeft;
    edges.bRight = hit == FrameHit::Right || hit == FrameHit::TopRight || hit == FrameHit::BottomRight;
    edges.bTop = hit == FrameHit::Top || hit == FrameHit::TopLeft || hit == FrameHit::TopRight;
    edges.bBottom = hit == FrameHit::Bottom || hit == FrameHit::BottomLeft || hit == FrameHit::BottomRight;
    return edges;
}

FrameCursor SizingCursorOf(FrameHit hit)
{
    switch (hit) {
    case FrameHit::Left:
    case FrameHit::Right:
        return FrameCursor::Horizontal;
    case FrameHit::Top:
    case FrameHit::Bottom:
        return FrameCursor::Vertical;
    case FrameHit::TopLeft:
    case FrameHit::BottomRight:
        return FrameCursor::DiagonalFalling;
    case FrameHit::TopRight:
    case FrameHit::BottomLeft:
        return FrameCursor::DiagonalRising;
    default:
        return FrameCursor::Arrow;
    }
}

SkinRect ResizedRect(const SkinRect& start, FrameEdges edges, int dx, int dy, int minWidth, int minHeight)
{
    SkinRect rect = start;
    if (edges.bLeft) {
        // Left edge at 100 with the right at 300 and minWidth 50: dx 200 would give 300, but the
        // minimum clamps left to 250.
        rect.left = std::min(start.left + dx, start.right - minWidth);
    }
    if (edges.bRight) {
        // Compares with the already adjusted rect.left so the width floor still holds when both
        // horizontal edges are flagged.
        rect.right = std::max(start.right + dx, rect.left + minWidth);
    }
    if (edges.bTop) {
        rect.top = std::min(start.top + dy, start.bottom - minHeight);
    }
    if (edges.bBottom) {
        rect.bottom = std::max(start.bottom + dy, rect.top + minHeight);
    }
    return rect;
}

bool IsPastDragThreshold(int dx, int dy, int threshold)
{
    // Manhattan distance: with threshold 4, a travel of (2, 2) starts the drag and (3, 0) does
    // not.
    return std::abs(dx) + std::abs(dy) >= threshold;
}

void PendingDrag::Press(FrameHit hit, int pointerX, int pointerY)
{
    m_bPending = true;
    m_hit = hit;
    m_nPressX = pointerX;
    m_nPressY = pointerY;
}

bool PendingDrag::StartsAt(int pointerX, int pointerY, int threshold)
{
    if (!m_bPending || !IsPastDragThreshold(pointerX - m_nPressX, pointerY - m_nPressY, threshold)) {
        return false;
    }
    m_bPending = false;
    return true;
}

void HandDrag::BeginMove(int pointerX, int pointerY, const SkinRect& start)
{
    // A move is a resize with no edges and no minimum size; IsMove reads those empty edges.
    BeginResize(FrameEdges(), pointerX, pointerY, start, 0, 0);
}

void HandDrag::BeginResize(FrameEdges edges, int pointerX, int pointerY, const SkinRect& start, int minWidth,
                           int minHeight)
{
    m_bActive = true;
    m_edges = edges;
    m_nStartX = pointerX;
    m_nStartY = pointerY;
    m_rcStart = start;
    m_nMinWidth = minWidth;
    m_nMinHeight = minHeight;
}

SkinRect HandDrag::RectAt(int pointerX, int pointerY) const
{
    const int dx = pointerX - m_nStartX;
    const int dy = pointerY - m_nStartY;
    if (IsMove()) {
        return SkinRect{m_rcStart.left + dx, m_rcStart.top + dy, m_rcStart.right + dx, m_rcStart.bottom + dy};
    }
    return ResizedRect(m_rcStart, m_edges, dx, dy, m_nMinWidth, m_nMinHeight);
}
