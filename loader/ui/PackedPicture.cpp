/*
 * Keeps a premultiplied picture whole until packing, then as 64-pixel tiles compressed one row per
 * PackStep, freeing the whole picture after the last row. Draw paints straight from the whole
 * picture while it is kept. After packing it decodes only the tiles it touches and stamps each
 * with a use counter, and DropOldTiles then frees all but the most recently used kMaxDecodedTiles.
 */
#include "PackedPicture.h"

#include <algorithm>
#include <cstring>

#include <QPainter>

namespace {

// zlib's fastest level: a skin's tile packs to a fifth or less at this level already, and a higher one
// would cost the thread more per row for a few percent.
constexpr int kPackLevel = 1;
constexpr int kBytesPerPixel = 4;

} // namespace

PackedPicture::PackedPicture(const QImage& image)
    : m_size(image.size()), m_whole(image.convertToFormat(QImage::Format_ARGB32_Premultiplied))
{
    if (!IsNull()) {
        MakeTiles();
    }
}

void PackedPicture::MakeTiles()
{
    // Rounds up so a partial edge tile counts: a width of 130 gives (130 + 63) / 64 = 3 columns.
    m_columns = (m_size.width() + kTileSize - 1) / kTileSize;
    const int rows = (m_size.height() + kTileSize - 1) / kTileSize;
    m_tiles.reserve(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(rows));
    for (int y = 0; y < m_size.height(); y += kTileSize) {
        for (int x = 0; x < m_size.width(); x += kTileSize) {
            Tile tile;
            // Edge tiles are cut to the picture: at x = 128 in a picture 130 wide, the tile is 2
            // pixels wide.
            tile.rect = QRect(x, y, std::min(kTileSize, m_size.width() - x), std::min(kTileSize, m_size.height() - y));
            m_tiles.push_back(std::move(tile));
        }
    }
}

bool PackedPicture::PackStep()
{
    // The picture is already packed, or is null, so this reports done without touching the tiles.
    if (m_whole.isNull()) {
        return true;
    }
    // Tiles lie row by row, so this row starts at m_packedRows times m_columns.
    const std::size_t first = static_cast<std::size_t>(m_packedRows) * static_cast<std::size_t>(m_columns);
    for (std::size_t i = first; i < first + static_cast<std::size_t>(m_columns); ++i) {
        Tile& tile = m_tiles[i];
        // The tile's rows one after the other, without the whole picture's stride.
        const int rowBytes = tile.rect.width() * kBytesPerPixel;
        QByteArray rows(rowBytes * tile.rect.height(), Qt::Uninitialized);
        for (int y = 0; y < tile.rect.height(); ++y) {
            const uchar* pSource = m_whole.constScanLine(tile.rect.y() + y) + tile.rect.x() * kBytesPerPixel;
            std::memcpy(rows.data() + static_cast<std::ptrdiff_t>(y) * rowBytes, pSource, rowBytes);
        }
        tile.packed = qCompress(rows, kPackLevel);
        // qCompress leaves the room of its worst case (the tile's size) behind the packed bytes.
        tile.packed.squeeze();
    }
    ++m_packedRows;
    // Draw and ToImage use the whole picture for as long as it is kept, so it goes only once the
    // last row is packed.
    if (static_cast<std::size_t>(m_packedRows) * static_cast<std::size_t>(m_columns) >= m_tiles.size()) {
        m_whole = QImage();
        return true;
    }
    return false;
}

void PackedPicture::Pack()
{
    while (!PackStep()) {
    }
}

QImage PackedPicture::Unpack(const Tile& tile)
{
    const QByteArray rows = qUncompress(tile.packed);
    const int rowBytes = tile.rect.width() * kBytesPerPixel;
    // A packed buffer that does not unpack to the tile's exact size gives a null image.
    if (rows.size() != rowBytes * tile.rect.height()) {
        return QImage();
    }
    QImage image(tile.rect.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tile.rect.height(); ++y) {
        std::memcpy(image.scanLine(y), rows.constData() + static_cast<std::ptrdiff_t>(y) * rowBytes, rowBytes);
    }
    return image;
}

const QImage& PackedPicture::DecodedTile(Tile& tile)
{
    // A null decoded image means the tile is not cached; a failed unpack stays null, is not
    // counted, and is tried again next time.
    if (tile.decoded.isNull()) {
        tile.decoded = Unpack(tile);
        if (!tile.decoded.isNull()) {
            ++m_decodedCount;
        }
    }
    // Every use takes a fresh stamp, so a larger lastUse means a more recently drawn tile.
    tile.lastUse = ++m_useClock;
    return tile.decoded;
}

void PackedPicture::DropOldTiles()
{
    if (m_decodedCount <= kMaxDecodedTiles) {
        return;
    }
    std::vector<Tile*> decoded;
    for (Tile& tile : m_tiles) {
        if (!tile.decoded.isNull()) {
            decoded.push_back(&tile);
        }
    }
    // With 60 decoded tiles, oldest points 12 in; nth_element moves the 12 least recently used
    // before it, and only those are freed.
    const auto oldest = decoded.begin() + static_cast<std::ptrdiff_t>(decoded.size() - kMaxDecodedTiles);
    std::nth_element(decoded.begin(), oldest, decoded.end(),
                     [](const Tile* pA, const Tile* pB) { return pA->lastUse < pB->lastUse; });
    for (auto it = decoded.begin(); it != oldest; ++it) {
        (*it)->decoded = QImage();
    }
    m_decodedCount = kMaxDecodedTiles;
}

void PackedPicture::Draw(QPainter& painter, const QRegion& region)
{
    if (!m_whole.isNull()) {
        for (const QRect& rect : region) {
            painter.drawImage(rect.topLeft(), m_whole, rect);
        }
        return;
    }
    // Each tile that meets the region is drawn whole, not cut to the region's rectangles as before
    // packing.
    for (Tile& tile : m_tiles) {
        if (region.intersects(tile.rect)) {
            painter.drawImage(tile.rect.topLeft(), DecodedTile(tile));
        }
    }
    DropOldTiles();
}

QImage PackedPicture::ToImage() const
{
    if (!m_whole.isNull() || IsNull()) {
        return m_whole;
    }
    QImage image(m_size, QImage::Format_ARGB32_Premultiplied);
    for (const Tile& tile : m_tiles) {
        // A cached tile is reused; any other is decoded into a temporary that is not kept, so the
        // cache stays unchanged.
        const QImage pixels = tile.decoded.isNull() ? Unpack(tile) : tile.decoded;
        for (int y = 0; y < tile.rect.height() && !pixels.isNull(); ++y) {
            std::memcpy(image.scanLine(tile.rect.y() + y) + tile.rect.x() * kBytesPerPixel, pixels.constScanLine(y),
                        static_cast<std::size_t>(tile.rect.width()) * kBytesPerPixel);
        }
    }
    return image;
}

std::size_t PackedPicture::HeldBytes() const
{
    std::size_t bytes = m_whole.isNull() ? 0 : static_cast<std::size_t>(m_whole.sizeInBytes());
    for (const Tile& tile : m_tiles) {
        bytes += static_cast<std::size_t>(tile.packed.capacity());
        if (!tile.decoded.isNull()) {
            bytes += static_cast<std::size_t>(tile.decoded.sizeInBytes());
        }
    }
    return bytes;
}

std::size_t PackedPicture::DecodedTileCount() const
{
    return m_decodedCount;
}
