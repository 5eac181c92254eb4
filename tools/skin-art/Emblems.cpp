// 183, the pointer (36 x 36, its tip on the top-left pixel, the hot spot), and the icons 144 (window and
// tray) and 128 (the program's own), 48 x 48.

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ArtKit.h"
#include "SkinArt.h"

using namespace art;

QImage DrawCursor()
{
    QImage image = Canvas(36, 36);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // An arrow blade with a gold edge; its tip is exactly at (0, 0).
    QPainterPath blade;
    blade.moveTo(0, 0);
    blade.lineTo(22, 10);
    blade.lineTo(13, 13);
    blade.lineTo(10, 22);
    blade.closeSubpath();
    QPainterPath tail;
    tail.moveTo(12, 14);
    tail.lineTo(27, 29);
    tail.lineTo(29, 27);
    tail.lineTo(14, 12);
    tail.closeSubpath();

    Glow(p, blade.united(tail), QColor(0, 0, 0, 200), 2);
    p.fillPath(tail, kGoldDark);
    QLinearGradient steel(QPointF(0, 0), QPointF(18, 18));
    steel.setColorAt(0, QColor(0x3a, 0x2f, 0x5a));
    steel.setColorAt(1, QColor(0x12, 0x0e, 0x1e));
    p.fillPath(blade, steel);
    p.setPen(QPen(kGoldLight, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(blade);
    // A gem at the pommel.
    p.setPen(Qt::NoPen);
    p.setBrush(kArcane);
    p.drawEllipse(QPointF(28.5, 28.5), 3.2, 3.2);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(27.6, 27.6), 1, 1);
    p.end();

    // The hot spot must be a visible pixel of the pointer.
    image.setPixel(0, 0, qRgba(0xf4, 0xdc, 0x98, 0xff));
    return image;
}

QImage DrawIcon(int resourceId, int size)
{
    QImage image = Canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 48-unit grid at any size; the glow's radius (pixels) grows with it.
    const qreal scale = size / 48.0;
    p.scale(scale, scale);
    const QPointF centre(24, 24);

    // 144: a diamond gem; 128: the same inside a round seal, for the program file.
    QPainterPath outline;
    if (resourceId == 128) {
        outline.addEllipse(centre, 22.5, 22.5);
    } else {
        outline.moveTo(24, 1.5);
        outline.lineTo(46.5, 24);
        outline.lineTo(24, 46.5);
        outline.lineTo(1.5, 24);
        outline.closeSubpath();
    }
    QRadialGradient body(centre + QPointF(-4, -6), 30);
    body.setColorAt(0, QColor(0x4a, 0x2c, 0x86));
    body.setColorAt(0.6, QColor(0x1e, 0x16, 0x3a));
    body.setColorAt(1, QColor(0x0b, 0x09, 0x16));
    p.fillPath(outline, body);
    p.setPen(QPen(kGold, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    // The letter Z with an arcane glow.
    const QPainterPath letter = TextPath(QStringLiteral("Z"), SerifFont(30), centre + QPointF(0, 1));
    Glow(p, letter, kArcane, std::max(1, qRound(3 * scale)), 1.5);
    QLinearGradient gold(QPointF(0, 10), QPointF(0, 38));
    gold.setColorAt(0, QColor(0xff, 0xf6, 0xd6));
    gold.setColorAt(1, kGold);
    p.fillPath(letter, gold);
    p.setPen(QPen(QColor(0x3a, 0x26, 0x0c), 0.8));
    p.drawPath(letter);
    p.end();
    return image;
}
