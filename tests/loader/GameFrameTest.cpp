#include "GameFrame.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

void PrintTo(const SkinRect& r, std::ostream* os)
{
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

SkinRect XYWH(int x, int y, int width, int height)
{
    return SkinRect{x, y, x + width, y + height};
}

TEST(GameFrameTest, ClientAreaIsTheWindowLessCaptionAndBorders)
{
    EXPECT_EQ(GameClientArea(1920, 1040), (SkinRect{3, 25, 1917, 1037}));
    EXPECT_EQ(GameClientArea(400, 53), (SkinRect{3, 25, 397, 50}));
    // A window smaller than its frame has an empty page, not a negative one.
    const SkinRect tiny = GameClientArea(4, 20);
    EXPECT_EQ(tiny.width(), 0);
    EXPECT_EQ(tiny.height(), 0);
}

TEST(GameFrameTest, CaptionButtonsSitAtFixedDistancesFromTheRightEdge)
{
    struct Expected
    {
        int nCommand;
        int nImageId;
        SkinRect rect;
    };
    // Created in this order; the clean-up strip has 32-pixel frames and its button is 32 pixels wide.
    const Expected expected[] = {
        {110, 163, {1894, 2, 1915, 23}}, {111, 164, {1871, 2, 1892, 23}}, {112, 165, {1848, 2, 1869, 23}},
        {113, 171, {1825, 2, 1846, 23}}, {114, 172, {1801, 2, 1823, 23}}, {117, 185, {1758, 2, 1790, 23}},
    };
    const auto places = CaptionButtonPlaces(1920);
    ASSERT_EQ(places.size(), std::size(expected));
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(expected[i].nCommand);
        EXPECT_EQ(places[i].command, expected[i].nCommand);
        EXPECT_EQ(kCaptionButtonImageIds.at(places[i].imageIndex), expected[i].nImageId);
        EXPECT_EQ(places[i].rect, expected[i].rect);
    }
    // A narrower window moves every button with its right edge.
    EXPECT_EQ(CaptionButtonPlaces(1344)[0].rect, (SkinRect{1318, 2, 1339, 23}));
    EXPECT_EQ(CaptionButtonPlaces(1344)[5].rect, (SkinRect{1182, 2, 1214, 23}));
}

TEST(GameFrameTest, FramePiecesFollowThePaintTableInOrder)
{
    // The 594 x 523 frame picture on a 1920 x 1040 window.
    const auto pieces = FramePieces(1920, 1040, 594, 523);
    const FramePiece expected[] = {
        {XYWH(0, 1037, 1920, 3), XYWH(25, 520, 3, 3)},      // bottom border
        {XYWH(1895, 1015, 25, 25), XYWH(569, 498, 25, 25)}, // bottom-right corner, the grip
        {XYWH(0, 1015, 25, 25), XYWH(0, 498, 25, 25)},      // bottom-left corner
        {XYWH(0, 25, 3, 990), XYWH(0, 25, 3, 3)},           // left border
        {XYWH(1917, 25, 3, 990), XYWH(591, 25, 3, 3)},      // right border
        {XYWH(0, 0, 1920, 25), XYWH(50, 0, 5, 25)},         // caption middle, stretched
        {XYWH(0, 0, 50, 25), XYWH(0, 0, 50, 25)},           // caption left end
        {XYWH(1870, 0, 50, 25), XYWH(544, 0, 50, 25)},      // caption right end
    };
    ASSERT_EQ(pieces.size(), std::size(expected));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].dest, expected[i].dest);
        EXPECT_EQ(pieces[i].source, expected[i].source);
    }
}

TEST(GameFrameTest, IconAndTitlePlaces)
{
    EXPECT_EQ(CaptionIconRect(16, 16), XYWH(10, 3, 19, 19)); // 19.2 truncated
    EXPECT_EQ(CaptionIconRect(20, 24), XYWH(10, 3, 24, 28)); // 28.8 truncated
    EXPECT_EQ(CaptionTitlePosition(true, 16).x, 42);
    EXPECT_EQ(CaptionTitlePosition(true, 16).y, 8);
    EXPECT_EQ(CaptionTitlePosition(false, 16).x, 10);
    EXPECT_EQ(CaptionTitlePosition(false, 16).y, 5);
}

struct RestoreCase
{
    const char* name;
    SkinRect workArea;
    SkinRect expected;
};

class InitialRestoreRectTest : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P(InitialRestoreRectTest, FifteenPercentInSeventyPercentLarge)
{
    const RestoreCase& c = GetParam();
    EXPECT_EQ(InitialRestoreRect(c.workArea), c.expected);
    EXPECT_EQ(MaximizedRect(c.workArea), c.workArea);
}

const RestoreCase kRestoreCases[] = {
    {"FullHd", {0, 0, 1920, 1080}, XYWH(288, 162, 1344, 756)},
    {"AboveBottomPanel", {0, 0, 1920, 1040}, XYWH(288, 156, 1344, 728)},
    // 204.9, 109.2, 956.2 and 509.6 are all truncated.
    {"OddSizesTruncate", {0, 0, 1366, 728}, XYWH(204, 109, 956, 509)},
    // A panel on the left or at the top moves the work area's origin; the window stays inside it.
    {"WorkAreaRightOfLeftPanel", {60, 0, 1920, 1080}, XYWH(60 + 279, 162, 1302, 756)},
    {"WorkAreaBelowTopPanel", {0, 32, 1920, 1080}, XYWH(288, 32 + 157, 1344, 733)},
};

INSTANTIATE_TEST_SUITE_P(WorkAreas, InitialRestoreRectTest, ::testing::ValuesIn(kRestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

struct HitCase
{
    const char* name;
    int x;
    int y;
    FrameHit expected;
};

class GameFrameHitTestTest : public ::testing::TestWithParam<HitCase>
{
};

// An 800 x 600 window.
TEST_P(GameFrameHitTestTest, BordersResizeCaptionMoves)
{
    const HitCase& c = GetParam();
    EXPECT_EQ(static_cast<int>(GameFrameHitTest(c.x, c.y, 800, 600)), static_cast<int>(c.expected));
}

const HitCase kHitCases[] = {
    {"LeftBorder", 0, 300, FrameHit::Left},
    {"LeftBorderInnerPixel", 2, 300, FrameHit::Left},
    {"PageNextToLeftBorder", 3, 300, FrameHit::Client},
    {"RightBorder", 797, 300, FrameHit::Right},
    {"PageNextToRightBorder", 796, 300, FrameHit::Client},
    {"BottomBorder", 400, 599, FrameHit::Bottom},
    {"PageAboveBottomBorder", 400, 596, FrameHit::Client},
    {"TopEdgeOfCaption", 400, 0, FrameHit::Top},
    {"Caption", 400, 3, FrameHit::Caption},
    {"CaptionLastRow", 400, 24, FrameHit::Caption},
    {"PageBelowCaption", 400, 25, FrameHit::Client},
    {"TopLeftCorner", 0, 0, FrameHit::TopLeft},
    {"LeftBorderNearTop", 1, 24, FrameHit::TopLeft},
    {"TopEdgeNearRight", 775, 1, FrameHit::TopRight},
    {"BottomEdgeNearLeft", 24, 598, FrameHit::BottomLeft},
    {"GripCorner", 799, 599, FrameHit::BottomRight},
    {"BottomEdgeNearGrip", 775, 597, FrameHit::BottomRight},
    {"RightBorderNearGrip", 798, 575, FrameHit::BottomRight},
    {"RightBorderAboveGripZone", 798, 574, FrameHit::Right},
    {"OutsideRight", 800, 300, FrameHit::Nowhere},
    {"OutsideAbove", 400, -1, FrameHit::Nowhere},
};

INSTANTIATE_TEST_SUITE_P(Points, GameFrameHitTestTest, ::testing::ValuesIn(kHitCases),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return info.param.name; });

TEST(GameFrameTest, SizingCodesAndTheFramePointerZone)
{
    EXPECT_FALSE(IsSizingHit(FrameHit::Caption));
    EXPECT_FALSE(IsSizingHit(FrameHit::Client));
    EXPECT_TRUE(IsSizingHit(FrameHit::Left));
    EXPECT_TRUE(IsSizingHit(FrameHit::BottomRight));

    // More than 2 pixels inside on every side of an 800 x 600 window: x and y from 3 to 796 and 596.
    EXPECT_TRUE(IsWellInside(3, 3, 800, 600));
    EXPECT_TRUE(IsWellInside(796, 596, 800, 600));
    EXPECT_FALSE(IsWellInside(2, 300, 800, 600));
    EXPECT_FALSE(IsWellInside(400, 2, 800, 600));
    EXPECT_FALSE(IsWellInside(797, 300, 800, 600));
    EXPECT_FALSE(IsWellInside(400, 597, 800, 600));
}

std::string Describe(const std::vector<SkinRect>& bands)
{
    std::string text;
    for (const SkinRect& r : bands) {
        text += "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                std::to_string(r.bottom) + ")";
    }
    return text;
}

TEST(GameFrameTest, RoundedShapeCutsOnlyTheCornerPixels)
{
    // 5 x 5 corner ellipses: the corner pixel of the first and the last row lies outside.
    EXPECT_EQ(Describe(RoundedWindowBands(10, 8, 5, 5)), "[1,0,9,1)[0,1,10,7)[1,7,9,8)");
    // Larger ellipses cut a staircase, the same at all four corners.
    EXPECT_EQ(Describe(RoundedWindowBands(20, 12, 9, 9)), "[2,0,18,1)[1,1,19,2)[0,2,20,10)[1,10,19,11)[2,11,18,12)");
    // No ellipse: the plain rectangle; no size: no shape.
    EXPECT_EQ(Describe(RoundedWindowBands(10, 8, 0, 0)), "[0,0,10,8)");
    EXPECT_TRUE(RoundedWindowBands(0, 8, 5, 5).empty());
    // An ellipse larger than the window is cut down to the window's size: a round shape.
    EXPECT_EQ(Describe(RoundedWindowBands(4, 4, 50, 50)), "[1,0,3,1)[0,1,4,3)[1,3,3,4)");
}

} // namespace
