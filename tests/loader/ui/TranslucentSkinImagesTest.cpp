#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include "ButtonFrames.h"
#include "LoadImageFromResource.h"

namespace {

// Every picture of the launcher, with the size and frame layout its windows rely on.
struct PictureCase
{
    const char* name;
    quint16 id;
    bool bitmap; // decoded as a 24-bit bitmap (no alpha)
    QSize size;
    unsigned frameWidth; // 0: not a strip
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinPictureTest : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(SkinPictureTest, HasItsListedSizeAndFrames)
{
    const PictureCase& c = GetParam();
    const QImage image = LoadImageFromResource(c.id, c.bitmap ? kResourceTypeBitmap : kResourceTypePng);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.hasAlphaChannel(), !c.bitmap);
    if (c.frameWidth != 0) {
        EXPECT_EQ(FrameSizeOf(image.width(), image.height(), 3).width, c.frameWidth);
    }
    if (c.bitmap) {
        // Shown on the companion, whose pure green is transparent: not one pixel of it.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ASSERT_NE(image.pixel(x, y) & 0xFFFFFFu, 0x00FF00u) << "key colour at " << x << "," << y;
            }
        }
    }
}

const PictureCase kPictures[] = {
    {"MainWindow", 132, false, {1447, 806}, 0},    {"GameFrame", 146, false, {594, 523}, 0},
    {"CaptionClose", 163, false, {61, 21}, 20},    {"CaptionMaximise", 164, false, {61, 21}, 20},
    {"CaptionMinimise", 165, false, {61, 21}, 20}, {"CaptionHide", 171, false, {61, 21}, 20},
    {"CaptionMenu", 172, false, {63, 21}, 21},     {"CaptionCleanUp", 185, false, {97, 21}, 32},
    {"CompanionClose", 166, true, {69, 23}, 23},   {"CompanionMinimise", 167, true, {69, 23}, 23},
    {"TabForum", 176, true, {500, 62}, 166},       {"TabService", 177, true, {500, 62}, 166},
    {"TabTopUp", 178, true, {500, 62}, 166},       {"TabWebsite", 179, true, {500, 62}, 166},
    {"Pointer", 183, false, {36, 36}, 0},          {"WindowIcon", 144, false, {48, 48}, 0},
    {"ProgramIcon", 128, false, {48, 48}, 0},
};

INSTANTIATE_TEST_SUITE_P(Resources, SkinPictureTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

int Alpha(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

TEST(MainPictureTest, HasHolesSoftEdgesAndAnOpaquePanelUnderTheControls)
{
    const QImage picture = LoadImageFromResource(132, kResourceTypePng);
    ASSERT_EQ(picture.size(), QSize(1447, 806));

    // Fully transparent around the figure and the panel.
    EXPECT_EQ(Alpha(picture, 0, 0), 0);
    EXPECT_EQ(Alpha(picture, 1446, 0), 0);
    EXPECT_EQ(Alpha(picture, 0, 805), 0);
    EXPECT_EQ(Alpha(picture, 1446, 805), 0);
    EXPECT_EQ(Alpha(picture, 660, 40), 0);

    // The portal's ring floats apart from its vortex: a fully transparent gap with the picture on
    // both sides of it.
    EXPECT_EQ(Alpha(picture, 100, 392), 0);
    EXPECT_EQ(Alpha(picture, 81, 392), 255);
    EXPECT_GT(Alpha(picture, 140, 392), 0);

    int soft = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int alpha = Alpha(picture, x, y);
            soft += (alpha > 0 && alpha < 255) ? 1 : 0;
        }
    }
    EXPECT_GT(soft, 10000) << "soft edges";

    // Where the companion's controls stand (tabs, web page, window buttons), the panel is opaque.
    const QRect underControls[] = {{699, 242, 652, 62}, {702, 307, 639, 336}, {1354, 198, 46, 23}};
    for (const QRect& area : underControls) {
        for (int y = area.top(); y <= area.bottom(); y += 3) {
            for (int x = area.left(); x <= area.right(); x += 3) {
                ASSERT_EQ(Alpha(picture, x, y), 255) << x << "," << y;
            }
        }
    }
}

// The main picture's compiled bytes leave the process's memory after a decode; a second decode reads them
// again from the program's file.
TEST(SkinResourceTest, MainPictureDecodesTheSameAgain)
{
    const QImage first = LoadImageFromResource(132, kResourceTypePng);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(LoadImageFromResource(132, kResourceTypePng), first);
}

TEST(SkinResourceTest, MissingPictureIsEmpty)
{
    EXPECT_TRUE(LoadImageFromResource(999, kResourceTypePng).isNull());
    EXPECT_TRUE(LoadImageFromResource(999, kResourceTypeBitmap).isNull());
    EXPECT_TRUE(LoadIconFromResource(999).isNull());
    EXPECT_EQ(LoadCursorFromResource(999).shape(), Qt::ArrowCursor);
}

TEST(SkinResourceTest, PointerPointsWithItsTopLeftPixel)
{
    const QCursor pointer = LoadCursorFromResource(183);
    EXPECT_EQ(pointer.shape(), Qt::BitmapCursor);
    EXPECT_EQ(pointer.hotSpot(), QPoint(0, 0));
    EXPECT_EQ(pointer.pixmap().size(), QSize(36, 36));
    EXPECT_GT(qAlpha(pointer.pixmap().toImage().pixel(0, 0)), 0) << "the hot spot is a visible pixel";
    EXPECT_FALSE(LoadIconFromResource(144).isNull());
}

} // namespace
