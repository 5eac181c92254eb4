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

// A press that becomes a move or a resize of the window only once the pointer, its button still down, has
// travelled past the drag threshold. The drag starts then and not at the press, so that a click stays a
// click: a window manager asked for a move at the press that hears of it only after the button is up would
// go on moving the window with the pointer until the next click.
class PendingDrag
{
public:
    // The press: what it hit (the caption or a sizing edge) and the pointer's desktop position.
    void Press(FrameHit hit, int pointerX, int pointerY);
    // True once, at the first pointer position past the threshold while a press is pending: the drag
    // starts now, from the press point. Later positions and positions without a pending press give false.
    bool StartsAt(int pointerX, int pointerY, int threshold);
    // The button is up (or the press went elsewhere): nothing starts any more.
    void Cancel() { m_bPending = false; }

    bool IsPending() const { return m_bPending; }
    FrameHit Hit() const { return m_hit; }
    int PressX() const { return m_nPressX; }
    int PressY() const { return m_nPressY; }

private:
    bool m_bPending = false;
    FrameHit m_hit = FrameHit::Nowhere;
    int m_nPressX = 0;
    int m_nPressY = 0;
};

// A move or resize the window follows by hand, where the window system does not run one of its own for it. Begun with
// the pointer's desktop position and the window's rectangle at the press; asked for the window's rectangle at each
// later pointer position.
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
