/*
 * Tests the plain geometry behind dragging a window by its frame. This covers the edges and
 * pointer shape each frame hit gives, how a rectangle changes when its dragged edges move, and
 * when a caption press turns into a move. It also covers the two state holders. PendingDrag holds
 * a press until the pointer travels past the threshold and then reports the start once. HandDrag
 * turns each later pointer position into the window rectangle, measured from the press point and
 * the starting rectangle.
 */
#include "WindowDrag.h"

#include <ostream>

#include <gtest/gtest.h>

// Kept outside the anonymous namespace, alongside SkinRect, so gtest prints a failing rectangle as
// its two corners.
void PrintTo(const SkinRect& r, std::ostream* os)
{
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// Builds the edges flag by flag, so table rows can give all four in the fixed order left, top,
// right, bottom.
FrameEdges Edges(bool bLeft, bool bTop, bool bRight, bool bBottom)
{
    FrameEdges edges;
    edges.bLeft = bLeft;
    edges.bTop = bTop;
    edges.bRight = bRight;
    edges.bBottom = bBottom;
    return edges;
}

TEST(WindowDragTest, EachFrameHitHasItsEdgesAndPointer)
{
    struct Row
    {
        const char* name;
        FrameHit hit;
        FrameEdges edges;
        FrameCursor cursor;
    };
    const Row rows[] = {
        {"left", FrameHit::Left, Edges(true, false, false, false), FrameCursor::Horizontal},
        {"right", FrameHit::Right, Edges(false, false, true, false), FrameCursor::Horizontal},
        {"top", FrameHit::Top, Edges(false, true, false, false), FrameCursor::Vertical},
        {"bottom", FrameHit::Bottom, Edges(false, false, false, true), FrameCursor::Vertical},
        {"top-left", FrameHit::TopLeft, Edges(true, true, false, false), FrameCursor::DiagonalFalling},
        {"bottom-right", FrameHit::BottomRight, Edges(false, false, true, true), FrameCursor::DiagonalFalling},
        {"top-right", FrameHit::TopRight, Edges(false, true, true, false), FrameCursor::DiagonalRising},
        {"bottom-left", FrameHit::BottomLeft, Edges(true, false, false, true), FrameCursor::DiagonalRising},
        {"caption", FrameHit::Caption, FrameEdges(), FrameCursor::Arrow},
        {"client", FrameHit::Client, FrameEdges(), FrameCursor::Arrow},
        {"nowhere", FrameHit::Nowhere, FrameEdges(), FrameCursor::Arrow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(EdgesOfHit(row.hit) == row.edges);
        EXPECT_EQ(SizingCursorOf(row.hit), row.cursor);
        // Ties the functions together: a hit is a sizing hit exactly when it moves at least one
        // edge, so caption, client and nowhere are neither.
        EXPECT_EQ(EdgesOfHit(row.hit).any(), IsSizingHit(row.hit));
    }
}

TEST(WindowDragTest, ResizedRectMovesOnlyTheDraggedEdgesAndStopsAtTheMinimum)
{
    const SkinRect start{100, 100, 900, 700}; // 800 x 600
    struct Row
    {
        const char* name;
        FrameEdges edges;
        int dx;
        int dy;
        SkinRect expected;
    };
    // Only dragged edges move; the opposite edges stay put. From the 800 x 600 start, the left
    // edge stops at 500 and the top at 647, so these rows hold only while kGameMinimumWidth is 400
    // and kGameMinimumHeight is 53.
    const Row rows[] = {
        {"right grows", Edges(false, false, true, false), 50, 30, {100, 100, 950, 700}},
        {"left shrinks", Edges(true, false, false, false), 100, 30, {200, 100, 900, 700}},
        {"left stops at the minimum width", Edges(true, false, false, false), 700, 0, {500, 100, 900, 700}},
        {"right stops at the minimum width", Edges(false, false, true, false), -700, 0, {100, 100, 500, 700}},
        {"top stops at the minimum height", Edges(false, true, false, false), 0, 900, {100, 647, 900, 700}},
        {"bottom stops at the minimum height", Edges(false, false, false, true), 0, -900, {100, 100, 900, 153}},
        {"top-left follows both ways", Edges(true, true, false, false), -20, -10, {80, 90, 900, 700}},
        {"bottom-right follows both ways", Edges(false, false, true, true), 20, 10, {100, 100, 920, 710}},
        {"no edge keeps the rectangle", FrameEdges(), 40, 40, start},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ResizedRect(start, row.edges, row.dx, row.dy, kGameMinimumWidth, kGameMinimumHeight), row.expected);
    }
}

TEST(WindowDragTest, ACaptionPressBecomesAMoveAtTheThreshold)
{
    struct Row
    {
        int dx;
        int dy;
        bool bPast;
    };
    // The travel counts both directions together, in either sense.
    const Row rows[] = {{0, 0, false},  {9, 0, false},  {10, 0, true}, {-5, 4, false},
                        {-5, -5, true}, {0, -10, true}, {3, 3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dx << "," << row.dy);
        EXPECT_EQ(IsPastDragThreshold(row.dx, row.dy, 10), row.bPast);
    }
}

TEST(WindowDragTest, APressStartsItsDragOnceAtTheFirstPositionPastTheThresholdAndNeverAfterTheRelease)
{
    PendingDrag drag;
    EXPECT_FALSE(drag.StartsAt(600, 600, 10)) << "no press, no drag";

    drag.Press(FrameHit::BottomRight, 500, 400);
    EXPECT_TRUE(drag.IsPending());
    // From the press at (500, 400), (506, 397) travels 6 + 3 = 9 and keeps waiting, while (506,
    // 396) travels 10 and starts the drag.
    EXPECT_FALSE(drag.StartsAt(500, 400, 10));
    EXPECT_FALSE(drag.StartsAt(506, 397, 10));
    EXPECT_TRUE(drag.StartsAt(506, 396, 10));
    // Once started, the hit and the press point stay readable, so the caller builds the drag from
    // the press rather than from the later position.
    EXPECT_EQ(drag.Hit(), FrameHit::BottomRight);
    EXPECT_EQ(drag.PressX(), 500) << "the drag runs from the press point";
    EXPECT_EQ(drag.PressY(), 400);
    EXPECT_FALSE(drag.IsPending());
    EXPECT_FALSE(drag.StartsAt(540, 430, 10)) << "started once";

    // A click: the button is up before the pointer went anywhere.
    drag.Press(FrameHit::Caption, 500, 400);
    // Cancel drops the pending press, so a later far-away position starts nothing.
    drag.Cancel();
    EXPECT_FALSE(drag.StartsAt(560, 450, 10));
}

TEST(WindowDragTest, AHandDragFollowsThePointerFromWhereItWasPressed)
{
    HandDrag drag;
    EXPECT_FALSE(drag.IsActive());

    // A move shifts the whole rectangle by the pointer's offset from the press. For (430, 460)
    // that offset is (-70, +60), giving (30, 160)-(830, 760).
    drag.BeginMove(500, 400, SkinRect{100, 100, 900, 700});
    ASSERT_TRUE(drag.IsActive());
    EXPECT_TRUE(drag.IsMove());
    EXPECT_EQ(drag.RectAt(500, 400), (SkinRect{100, 100, 900, 700}));
    EXPECT_EQ(drag.RectAt(430, 460), (SkinRect{30, 160, 830, 760})) << "the size stays";
    drag.End();
    EXPECT_FALSE(drag.IsActive());

    // A press at the bottom-left corner drives the left and bottom edges. Moving to (800, 0) would
    // cross them, so the left edge stops at 900 - 400 = 500 and the bottom edge at 100 + 53 = 153.
    drag.BeginResize(EdgesOfHit(FrameHit::BottomLeft), 100, 700, SkinRect{100, 100, 900, 700}, kGameMinimumWidth,
                     kGameMinimumHeight);
    EXPECT_FALSE(drag.IsMove());
    EXPECT_EQ(drag.RectAt(60, 720), (SkinRect{60, 100, 900, 720}));
    EXPECT_EQ(drag.RectAt(800, 0), (SkinRect{500, 100, 900, 153})) << "never below the minimum size";
}

} // namespace
