#pragma once

#include "GameFrame.h"
#include "SkinGeometry.h"

// How the launcher's self-drawn windows follow the pointer: which edges a frame hit moves, the pointer
// shape over each, the rectangle a resize by hand gives, and when a press on a caption becomes a move.
// Coordinates are the desktop's; rectangles exclude their right and bottom edges.

// The edges of a window that a drag from a frame hit moves; none for a move of the whole window.
struct FrameEdges
{
    bool bLeft = false;
    bool bTop = false;
    bool bRight = false;
    bool bBottom = false;

    bool any() const { return bLeft || bTop || bRight || bBottom; }
    bool operator==(const FrameEdges& other) const
    {
        return bLeft == other.bLeft && bTop == other.bTop && bRight == other.bRight && bBottom == other.bBottom;
    }
};

// The pointer shapes of a frame: the ordinary arrow and the four sizing shapes.
enum class FrameCursor
{
    Arrow,
    Horizontal,      // left or right edge
    Vertical,        // top or bottom edge
    DiagonalFalling, // top-left or bottom-right corner
    DiagonalRising,  // top-right or bottom-left corner
};

FrameEdges EdgesOfHit(FrameHit hit);
FrameCursor SizingCursorOf(FrameHit hit);

// The rectangle of a window resized by hand from start by the pointer's travel (dx, dy), the given edges
// following it. A moving edge stops where the window would become narrower than minWidth or lower than
// minHeight; the opposite edge never moves.
SkinRect ResizedRect(const SkinRect& start, FrameEdges edges, int dx, int dy, int minWidth, int minHeight);

// A press on a caption becomes a move only once the pointer has travelled threshold pixels (as the sum of
// both directions) from the press point, so that a click or double click stays one.
bool IsPastDragThreshold(int dx, int dy, int threshold);

// A move or resize the window follows by hand, where the window system does not run one of its own (no
// window manager, or one that refuses). Begun with the pointer's desktop position and the window's
// rectangle at the press; asked for the window's rectangle at each later pointer position.
class HandDrag
{
public:
    void BeginMove(int pointerX, int pointerY, const SkinRect& start);
    void BeginResize(FrameEdges edges, int pointerX, int pointerY, const SkinRect& start, int minWidth, int minHeight);
    void End() { m_bActive = false; }

    bool IsActive() const { return m_bActive; }
    // A move keeps the window's size: only the top-left corner of RectAt applies.
    bool IsMove() const { return !m_edges.any(); }
    SkinRect RectAt(int pointerX, int pointerY) const;

private:
    bool m_bActive = false;
    FrameEdges m_edges;
    int m_nStartX = 0;
    int m_nStartY = 0;
    SkinRect m_rcStart;
    int m_nMinWidth = 0;
    int m_nMinHeight = 0;
};
