#include "PackedPicture.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <gtest/gtest.h>

#include "LoadImageFromResource.h"

namespace {

// 180 x 150: three tiles across (the last 52 pixels wide) and three down (the last 22 high), every pixel
// different from its neighbours, with every alpha from transparent to opaque.
QImage VariedPicture()
{
    QImage picture(180, 150, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgba((x * 7) & 0xff, (y * 5) & 0xff, (x + y) & 0xff, (x * 3 + y) & 0xff));
        }
    }
    return picture;
}

// What a window's repaint of the region puts on its surface: the surface cleared there, the picture drawn.
QImage DrawnOnSurface(PackedPicture& picture, const QRegion& region)
{
    QImage surface(picture.Size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(0xff00ff00);
    QPainter painter(&surface);
    painter.setClipRegion(region);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(surface.rect(), Qt::transparent);
    picture.Draw(painter, region);
    return surface;
}

struct RegionCase
{
    const char* name;
    QRegion region;
};

void PrintTo(const RegionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PackedPictureDrawTest : public ::testing::TestWithParam<RegionCase>
{
};

TEST_P(PackedPictureDrawTest, DrawsTheSamePixelsBeforeAndAfterPacking)
{
    PackedPicture picture(VariedPicture());
    const QImage before = DrawnOnSurface(picture, GetParam().region);
    picture.Pack();
    ASSERT_TRUE(picture.IsPacked());
    EXPECT_EQ(DrawnOnSurface(picture, GetParam().region), before);
    // Only the tiles the region meets were decoded.
    EXPECT_LE(picture.DecodedTileCount(), 9u);
}

const RegionCase kRegions[] = {
    {"Whole", QRegion(0, 0, 180, 150)},
    {"OnePixel", QRegion(130, 140, 1, 1)},
    {"AcrossFourTiles", QRegion(50, 50, 30, 30)},
    {"RightAndBottomEdges", QRegion(150, 100, 30, 50)},
    {"TwoApart", QRegion(0, 0, 10, 10) + QRegion(170, 140, 10, 10)},
};
INSTANTIATE_TEST_SUITE_P(Regions, PackedPictureDrawTest, ::testing::ValuesIn(kRegions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackedPictureTest, PacksARowPerStepAndLetsTheWholePictureGoAtTheEnd)
{
    PackedPicture picture(VariedPicture());
    EXPECT_FALSE(picture.IsPacked());
    EXPECT_FALSE(picture.PackStep());
    EXPECT_FALSE(picture.PackStep());
    EXPECT_FALSE(picture.IsPacked());
    EXPECT_TRUE(picture.PackStep());
    EXPECT_TRUE(picture.IsPacked());
    EXPECT_TRUE(picture.PackStep());
    const QImage expected = VariedPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(picture.ToImage(), expected);
    EXPECT_EQ(picture.DecodedTileCount(), 0u) << "the whole picture asked for is not kept";
}

TEST(PackedPictureTest, NullPictureDrawsNothingAndPacksAtOnce)
{
    PackedPicture picture{QImage()};
    EXPECT_TRUE(picture.IsNull());
    EXPECT_TRUE(picture.PackStep());
    EXPECT_FALSE(picture.IsPacked());
    QImage surface(10, 10, QImage::Format_ARGB32_Premultiplied);
    surface.fill(0xff00ff00);
    QPainter painter(&surface);
    picture.Draw(painter, QRegion(0, 0, 10, 10));
    painter.end();
    EXPECT_EQ(surface.pixel(5, 5), 0xff00ff00u);
}

// The launcher's skin: packed, it holds a small part of its decoded size, a button's repaint decodes a few
// tiles, and a whole repaint (a restore) leaves no more than the kept number of tiles decoded.
TEST(PackedPictureTest, TheSkinPacksSmallAndKeepsFewTilesDecoded)
{
    const QImage skin = LoadImageFromResource(132, kResourceTypePng);
    ASSERT_FALSE(skin.isNull());
    PackedPicture picture(skin);
    const std::size_t whole = picture.HeldBytes();
    EXPECT_GE(whole, std::size_t(skin.sizeInBytes()));
    picture.Pack();
    EXPECT_LT(picture.HeldBytes(), whole / 4) << "packed: " << picture.HeldBytes() << " of " << whole;

    // A tab of the main window, 166 x 62.
    DrawnOnSurface(picture, QRegion(699, 242, 166, 62));
    EXPECT_LE(picture.DecodedTileCount(), 8u);
    PackedPicture kept(skin);
    EXPECT_EQ(DrawnOnSurface(picture, QRegion(skin.rect())), DrawnOnSurface(kept, QRegion(skin.rect())));
    EXPECT_EQ(picture.DecodedTileCount(), PackedPicture::kMaxDecodedTiles);
    EXPECT_LT(picture.HeldBytes(), whole / 3);
}

} // namespace
