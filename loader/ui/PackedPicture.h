#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QRegion>
#include <QSize>

class QPainter;

// A window-sized picture that a window draws again, in part, long after its first paint. Whole, it is as
// large as the window's backing store (4.6 MB for the launcher's skin), while after the first paint only
// the places of a few controls are drawn again (a button's hover, a tab). So the picture is kept whole
// until Pack() has run, and from then on as tiles compressed one by one: a paint decodes only the tiles
// it touches and keeps the last kMaxDecodedTiles of them, so a control that repaints does not decode
// again, while a full repaint (a restore, a show) leaves no more than that behind.
//
// Packing comes in steps (PackStep, one row of tiles each) so that a window can pack between the events
// of its thread. What Draw puts on a painter is the same, pixel for pixel, before and after packing.
class PackedPicture
{
public:
    static constexpr int kTileSize = 64;
    static constexpr std::size_t kMaxDecodedTiles = 48;

    PackedPicture() = default;
    // The picture as ARGB32 premultiplied (converted if it is in another format).
    explicit PackedPicture(const QImage& image);

    bool IsNull() const { return m_size.isEmpty(); }
    QSize Size() const { return m_size; }
    bool IsPacked() const { return m_whole.isNull() && !IsNull(); }

    // Draws the picture at the painter's origin, where it meets the region; the painter's state (its
    // composition mode, opacity and clip) applies.
    void Draw(QPainter& painter, const QRegion& region);
    // The whole picture: kept, or decoded from the tiles for the caller (a mask, a test).
    QImage ToImage() const;

    // Packs the next row of tiles; true once every row is packed, and the whole picture has been let go.
    bool PackStep();
    // Every remaining row at once.
    void Pack();

    // The bytes the picture holds now: the whole picture until packed, then the packed tiles and the
    // decoded ones kept.
    std::size_t HeldBytes() const;
    std::size_t DecodedTileCount() const;

private:
    struct Tile
    {
        QRect rect;
        QByteArray packed;
        QImage decoded;
        std::uint64_t lastUse = 0;
    };

    void MakeTiles();
    const QImage& DecodedTile(Tile& tile);
    void DropOldTiles();
    static QImage Unpack(const Tile& tile);

    QSize m_size;
    QImage m_whole;
    std::vector<Tile> m_tiles;
    int m_columns = 0;
    int m_packedRows = 0;
    std::uint64_t m_useClock = 0;
    std::size_t m_decodedCount = 0;
};
