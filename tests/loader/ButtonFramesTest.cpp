/*
 * Checks how a button image strip is split into frames: FrameSizeOf should divide the width by the
 * frame count, rounding down, and keep the height; FrameSourceRect should place frames side by
 * side, leaving the remainder columns unused.
 */
#include "ButtonFrames.h"

#include <gtest/gtest.h>

namespace {

struct FrameCase
{
    const char* name;
    unsigned imageWidth;
    unsigned imageHeight;
    unsigned frames;
    unsigned frameWidth;
    unsigned frameHeight;
};

// Lets gtest print the case name instead of raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameSizeTest : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(FrameSizeTest, FrameIsTheStripDividedByItsCount)
{
    const FrameCase& c = GetParam();
    const FrameSize size = FrameSizeOf(c.imageWidth, c.imageHeight, c.frames);
    EXPECT_EQ(size.width, c.frameWidth);
    EXPECT_EQ(size.height, c.frameHeight);
}

// Example: 500 / 3 is 166 remainder 2, so frames are 166 wide; zero frames gives width 0 and keeps
// the height.
const FrameCase kFrameCases[] = {
    {"CloseSquare", 69, 23, 3, 23, 23},
    {"TabTruncated", 500, 62, 3, 166, 62},
    {"CleanUpLabel", 97, 21, 3, 32, 21},
    {"CaptionButton", 61, 21, 3, 20, 21},
    {"GearButton", 63, 21, 3, 21, 21},
    {"TwoFrames", 40, 10, 2, 20, 10},
    {"FourFrames", 100, 10, 4, 25, 10},
    {"MissingImage", 0, 0, 3, 0, 0},
    {"NoFramesDividesNothing", 69, 23, 0, 0, 23},
};

INSTANTIATE_TEST_SUITE_P(Strips, FrameSizeTest, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST(FrameSourceRectTest, FramesStandSideBySideAndTheSpareColumnsAreNeverShown)
{
    // The rectangle reads left, top, right, bottom, with right exclusive: the hover frame covers
    // columns 166 to 331.
    EXPECT_EQ(FrameSourceRect(kFaceNormal, 500, 62, 3), (SkinRect{0, 0, 166, 62}));
    EXPECT_EQ(FrameSourceRect(kFaceHover, 500, 62, 3), (SkinRect{166, 0, 332, 62}));
    // The pressed face ends at column 498: columns 498 and 499 belong to no frame.
    EXPECT_EQ(FrameSourceRect(kFacePressed, 500, 62, 3), (SkinRect{332, 0, 498, 62}));
    // 97 / 3 is 32, so the pressed frame is the third, from 64 to 96, and column 96 is unused.
    EXPECT_EQ(FrameSourceRect(kFacePressed, 97, 21, 3), (SkinRect{64, 0, 96, 21}));
}

} // namespace
