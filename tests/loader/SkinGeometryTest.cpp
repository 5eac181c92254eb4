/*
 * Tests the skin helpers. PlaceSkin positions a skin picture on a work area. OpaqueBands and
 * NonKeyBands turn a 32-bit pixel buffer read through PixelRows into rectangles covering the
 * pixels that belong to the window. RgbFromColorRef reorders colour bytes. Pictures are drawn as
 * strings and converted by Pixels. Covered then checks that each belonging pixel is covered
 * exactly once, and ExpectBanded checks that the rectangles form rows of bands.
 */
#include "SkinGeometry.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Readable failures for rectangles (found by GoogleTest through the argument's namespace).
void PrintTo(const SkinRect& r, std::ostream* os)
{
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// ---- placement on the work area -----------------------------------------------------------------------

struct PlaceCase
{
    const char* name;
    int pictureWidth;
    int pictureHeight;
    FrameMargins frame;
    SkinRect workArea;
    bool bCenter;
    SkinRect expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaceSkinTest : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(PlaceSkinTest, CentresTheFramedPictureAndKeepsThePictureSize)
{
    const PlaceCase& c = GetParam();
    // 40, 30 is the proposed origin, used only when bCenter is false. The result keeps the
    // picture's own size, placed at the origin of the centred framed rectangle.
    const SkinRect place = PlaceSkin(c.pictureWidth, c.pictureHeight, c.frame, c.workArea, c.bCenter, 40, 30);
    EXPECT_EQ(place.left, c.expected.left);
    EXPECT_EQ(place.top, c.expected.top);
    EXPECT_EQ(place.width(), c.pictureWidth);
    EXPECT_EQ(place.height(), c.pictureHeight);
    EXPECT_EQ(place, c.expected);
}

// The main picture is 1447 x 806; with the template's frame it is centred as 1453 x 831.
const PlaceCase kPlaceCases[] = {
    {"FullHdWorkArea", 1447, 806, kTemplateCaptionFrame, {0, 0, 1920, 1080}, true, {233, 124, 1680, 930}},
    {"WorkAreaRightOfLeftPanelBelowTopPanel",
     1447,
     806,
     kTemplateCaptionFrame,
     {60, 40, 1920, 1080},
     true,
     {263, 144, 1710, 950}},
    {"WorkAreaAboveBottomPanel", 1447, 806, kTemplateCaptionFrame, {0, 0, 1920, 1040}, true, {233, 104, 1680, 910}},
    // (1280 - 1453) / 2 = -86.5 and (720 - 831) / 2 = -55.5 truncate towards zero, not down.
    {"PictureLargerThanWorkArea", 1447, 806, kTemplateCaptionFrame, {0, 0, 1280, 720}, true, {-86, -55, 1361, 751}},
    {"LargerPictureOnOffsetWorkArea",
     1447,
     806,
     kTemplateCaptionFrame,
     {100, 50, 1124, 818},
     true,
     {-114, 19, 1333, 825}},
    {"WithoutFrameExactCentre", 200, 100, FrameMargins{}, {0, 0, 1000, 700}, true, {400, 300, 600, 400}},
    {"EmptyPicture", 0, 0, kTemplateCaptionFrame, {0, 0, 1920, 1080}, true, {957, 527, 957, 527}},
    {"NotCentredKeepsProposedOrigin", 1447, 806, kTemplateCaptionFrame, {0, 0, 1920, 1080}, false, {40, 30, 1487, 836}},
};

INSTANTIATE_TEST_SUITE_P(Pictures, PlaceSkinTest, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// ---- visible pixels as bands --------------------------------------------------------------------------

// A picture drawn as text: '.' alpha 0, '+' alpha 1 (the faintest soft edge), '#' opaque,
// 'k' opaque key colour, 'K' the key colour at alpha 0.
std::vector<std::uint32_t> Pixels(const std::vector<std::string>& rows)
{
    // Rows are appended in order, so the buffer is row-major with a stride equal to the row width.
    std::vector<std::uint32_t> pixels;
    for (const std::string& row : rows) {
        for (char c : row) {
            switch (c) {
            case '.':
                pixels.push_back(0x00000000u);
                break;
            case '+':
                pixels.push_back(0x01102030u);
                break;
            case 'k':
                pixels.push_back(0xFF00FF00u);
                break;
            case 'K':
                pixels.push_back(0x0000FF00u);
                break;
            default:
                // Any other character, '#' included, becomes the opaque colour that is not the
                // key.
                pixels.push_back(0xFF8040C0u);
                break;
            }
        }
    }
    return pixels;
}

std::set<std::pair<int, int>> Covered(const std::vector<SkinRect>& bands)
{
    // Every pixel of every rectangle is inserted, and a failed insert means two rectangles
    // overlap.
    std::set<std::pair<int, int>> covered;
    for (const SkinRect& r : bands) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                EXPECT_TRUE(covered.insert({x, y}).second) << "pixel " << x << "," << y << " in two rectangles";
            }
        }
    }
    return covered;
}

// Rectangles of one band share their rows, are sorted by x and never touch; bands go down the picture.
void ExpectBanded(const std::vector<SkinRect>& bands)
{
    for (std::size_t i = 1; i < bands.size(); ++i) {
        const SkinRect& a = bands[i - 1];
        const SkinRect& b = bands[i];
        // The same top means the same band, so the bottoms must match. Because a.right must be
        // below b.left, there is at least a one-pixel gap, which means adjacent runs have to be
        // merged into one rectangle.
        if (a.top == b.top) {
            EXPECT_EQ(a.bottom, b.bottom);
            EXPECT_LT(a.right, b.left) << "rectangles of a band touch or overlap";
        } else {
            // A new band may not start above the bottom of the previous one.
            EXPECT_GE(b.top, a.bottom);
        }
    }
}

struct BandCase
{
    const char* name;
    std::vector<std::string> picture;
    bool byKey; // NonKeyBands with pure green instead of OpaqueBands
    std::size_t rectangles;
};

void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << c.name;
}

class BandsTest : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(BandsTest, CoverExactlyThePixelsThatBelongToTheWindow)
{
    const BandCase& c = GetParam();
    // Width comes from the first row, and every row of every case here has that length.
    const int width = static_cast<int>(c.picture.front().size());
    const int height = static_cast<int>(c.picture.size());
    const std::vector<std::uint32_t> pixels = Pixels(c.picture);
    // The stride equals the width here, while FollowsTheRowStride covers padded rows.
    const PixelRows rows{pixels.data(), width, height, width};
    const std::vector<SkinRect> bands = c.byKey ? NonKeyBands(rows, 0x00FF00u) : OpaqueBands(rows);

    ExpectBanded(bands);
    const auto covered = Covered(bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const char p = c.picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // When matching by key, alpha is ignored: a '.' pixel still belongs, and both key
            // letters are holes. When matching by alpha, only '.' and 'K' (alpha 0) are holes, and
            // '+' with alpha 1 belongs.
            const bool belongs = c.byKey ? (p != 'k' && p != 'K') : (p != '.' && p != 'K');
            EXPECT_EQ(covered.count({x, y}) == 1, belongs) << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(bands.size(), c.rectangles);
}

const BandCase kBandCases[] = {
    {"OpaqueBlockIsOneRectangle", {"....", ".##.", ".##.", "...."}, false, 1},
    {"RingAroundHole", {"#####", "#...#", "#...#", "#####"}, false, 4},
    {"SoftEdgesBelong", {"+++", "+#+", "+++"}, false, 1},
    {"FullyTransparent", {"...", "..."}, false, 0},
    {"RunsChangeEveryRow", {"#.#.", ".#.#", "##.."}, false, 5},
    {"KeyColourIsHoleWhateverItsAlpha", {"kkkk", "k##k", "kK.k", "kkkk"}, true, 2},
    {"KeyColourOnly", {"kk", "KK"}, true, 0},
};

// RingAroundHole gives 4 because its two identical middle rows share one band of two rectangles
// between the top and bottom bands. RunsChangeEveryRow gives 2 + 2 + 1 = 5 because no two of its
// rows match.
INSTANTIATE_TEST_SUITE_P(Pictures, BandsTest, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<BandCase>& info) { return info.param.name; });

TEST(BandsTest, FollowsTheRowStride)
{
    // Two rows of 2 pixels stored 3 apart: the third word of each row is padding and must be ignored.
    const std::uint32_t pixels[] = {0xFF000000u, 0x00000000u, 0xFF000000u, 0x00000000u, 0xFF000000u, 0xFF000000u};
    // The padding words are opaque, so reading them would add pixels at x = 2. Only one pixel on
    // the left of row 0 and one on the right of row 1 are expected.
    const std::vector<SkinRect> bands = OpaqueBands(PixelRows{pixels, 2, 2, 3});
    const std::vector<SkinRect> expected = {{0, 0, 1, 1}, {1, 1, 2, 2}};
    EXPECT_EQ(bands, expected);
}

TEST(ColorRefTest, RedIsTheLowByte)
{
    // 65280 is 0x00FF00, which maps onto itself. The other two cases show the low and high bytes
    // trading places while the middle byte stays put.
    EXPECT_EQ(RgbFromColorRef(65280u), 0x00FF00u);
    EXPECT_EQ(RgbFromColorRef(0x0000FFu), 0xFF0000u);
    EXPECT_EQ(RgbFromColorRef(0x123456u), 0x563412u);
}

} // namespace
