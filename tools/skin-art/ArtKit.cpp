/*
 * Supplies drawing helpers for the art tools: transparent canvases, a blur and a glow built on it,
 * fonts, per-letter text paths, the tab band gradient, a pass that removes pure green, and a
 * seeded number sequence. Glow draws the shape into an offscreen layer, blurs that layer through
 * Blurred and then BoxPass, and composites it in device coordinates. PaintTabBand asks
 * TabBandColour for the colour of each row. Dice keeps its whole state in one 32-bit word.
 */
#include "ArtKit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace art {

QImage Canvas(int width, int height)
{
    // A new QImage holds undefined pixels, so it is filled with transparent before use.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

namespace {

// One box pass along rows (horizontal) or columns, on all four channels.
void BoxPass(QImage& image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<quint32> line(static_cast<std::size_t>(length));
    // A window of 2 * radius + 1 pixels, e.g. 7 for radius 3. At the ends, pixels outside the
    // picture add nothing but the divisor stays the full window, so edges fade toward transparent.
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        // The line is copied first because results are written back into the same pixels while add
        // still needs their old values further along.
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = at(i);
        }
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) {
                return;
            }
            const quint32 p = line[static_cast<std::size_t>(i)];
            // The channels are unpacked as alpha, red, green, blue from the high byte down, and
            // premultiplied values are averaged directly.
            sum[0] += sign * static_cast<int>((p >> 24) & 0xFF);
            sum[1] += sign * static_cast<int>((p >> 16) & 0xFF);
            sum[2] += sign * static_cast<int>((p >> 8) & 0xFF);
            sum[3] += sign * static_cast<int>(p & 0xFF);
        };
        for (int i = -radius; i <= radius; ++i) {
            add(i, 1);
        }
        // This is a running sum: each step writes the current average, drops the pixel leaving the
        // window and adds the one entering it, so the cost does not grow with the radius.
        for (int i = 0; i < length; ++i) {
            const quint32 a = static_cast<quint32>(sum[0] / window);
            const quint32 r = static_cast<quint32>(sum[1] / window);
            const quint32 g = static_cast<quint32>(sum[2] / window);
            const quint32 b = static_cast<quint32>(sum[3] / window);
            at(i) = (a << 24) | (r << 16) | (g << 8) | b;
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

} // namespace

QImage Blurred(const QImage& image, int radius)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of half the radius, e.g. radius 6 gives pass 3 (window 7), together spread
    // about 3 * pass = 9 pixels. Any radius below 2 still uses pass 1.
    const int pass = std::max(1, radius / 2);
    for (int i = 0; i < 3; ++i) {
        BoxPass(result, pass, true);
        BoxPass(result, pass, false);
    }
    return result;
}

void Glow(QPainter& painter, const QPainterPath& shape, const QColor& colour, int radius, qreal strength)
{
    // The shape is measured in device coordinates and padded by 3 * radius on each side, which is
    // more than the blur's spread, so the halo is not clipped.
    const QRectF bounds =
        painter.transform().map(shape).boundingRect().adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius);
    const QRect area = bounds.toAlignedRect();
    if (area.isEmpty()) {
        return;
    }
    QImage layer = Canvas(area.width(), area.height());
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        // The layer repeats the painter's transform, moved to the layer's origin, so the shape
        // lands in the layer where it falls on the device.
        p.setTransform(painter.transform(), true);
        p.fillPath(shape, colour);
    }
    layer = Blurred(layer, radius);
    painter.save();
    // The transform is reset because the layer is already in device pixels.
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * std::min<qreal>(1.0, strength));
    painter.drawImage(area.topLeft(), layer);
    // A strength above 1 draws the layer a second time at opacity strength - 1, e.g. 1.6 gives one
    // full pass plus one at 0.6.
    if (strength > 1.0) {
        painter.setOpacity(strength - 1.0);
        painter.drawImage(area.topLeft(), layer);
    }
    painter.restore();
}

QFont SerifFont(qreal pixelSize, int weight)
{
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    // The pixel size is truncated to an integer, e.g. 22.7 becomes 22.
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont SansFont(qreal pixelSize, int weight)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QPainterPath TextPath(const QString& text, const QFont& font, const QPointF& centre, qreal letterSpacing)
{
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QChar c : text) {
        width += metrics.horizontalAdvance(c) + letterSpacing;
    }
    // One spacing too many was added after the last letter. The width is then centred on centre.x,
    // and the baseline is set so that the middle of ascent and descent falls on centre.y.
    width -= letterSpacing;
    QPainterPath path;
    qreal x = centre.x() - width / 2;
    const qreal baseline = centre.y() + (metrics.ascent() - metrics.descent()) / 2;
    for (const QChar c : text) {
        // Each character is added on its own so that letterSpacing can go between neighbours.
        path.addText(QPointF(x, baseline), font, QString(c));
        x += metrics.horizontalAdvance(c) + letterSpacing;
    }
    return path;
}

QColor TabBandColour(qreal t)
{
    const QColor top(0x22, 0x1c, 0x36);
    const QColor bottom(0x0f, 0x0c, 0x1b);
    // A linear mix from the top colour to the bottom one. For red at t = 0.5: 34 + (15 - 34) * 0.5
    // = 24.5, which lround makes 25.
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

void PaintTabBand(QPainter& painter, const QRectF& rect)
{
    // Row by row, so that the band and the tab pictures have exactly the same colour on every row.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int top = static_cast<int>(rect.top());
    const int rows = static_cast<int>(rect.height());
    // t runs from 0 on the first row to 1 on the last, e.g. 62 rows give t = 31/61 ≈ 0.51 on row
    // 31. Antialiasing is off so that each row is one solid colour.
    for (int r = 0; r < rows; ++r) {
        painter.fillRect(QRectF(rect.left(), top + r, rect.width(), 1),
                         TabBandColour(rows > 1 ? r / qreal(rows - 1) : 0));
    }
    painter.restore();
}

void AvoidKeyColour(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only the colour bits are compared, so pure green at any alpha is shifted to green
            // 0xFE while its alpha is kept.
            if ((row[x] & 0xFFFFFFu) == 0x00FF00u) {
                row[x] = (row[x] & 0xFF000000u) | 0x00FE00u;
            }
        }
    }
}

qreal Dice::next()
{
    // xorshift32
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    // The low 24 bits are divided by 2^24, which keeps the result below 1. A seed of 0 stays 0, so
    // next() then always returns 0.
    return (m_state & 0xFFFFFF) / qreal(0x1000000);
}

} // namespace art
