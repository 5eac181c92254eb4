// The button strips: three faces side by side (resting, under the pointer, pressed).
//
// Caption buttons of the game window (transparent PNG, 21 pixels high): 163 cross, 164 hollow rectangle,
// 165 bar, 171 lamp, 172 gear (frames of 20, the gear's of 21) and 185, the "clean up" label (frames of
// 32). Strips one pixel wider than three frames keep that column empty.
//
// Buttons of the main window's companion (opaque, decoded as 24-bit bitmaps): 166 close and 167
// minimise (frames of 23) and the four tabs 176 to 179 (frames of 166, two spare columns). None of them
// may contain pure green, the companion's transparent colour.

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include "ArtKit.h"
#include "SkinArt.h"

using namespace art;

namespace {

// A face value times the frame width gives the face's left edge in the strip.
enum Face
{
    kRest = 0,
    kOver = 1,
    kPressed = 2
};

// ---- caption buttons --------------------------------------------------------------------------------

using Glyph = void (*)(QPainter&, const QRectF&, const QColor&);

// Each glyph is drawn around the centre of the box it is given, so moving the box moves the glyph.
void GlyphCross(QPainter& p, const QRectF& r, const QColor& c)
{
    const QPointF m = r.center();
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(m + QPointF(-4, -4), m + QPointF(4, 4));
    p.drawLine(m + QPointF(4, -4), m + QPointF(-4, 4));
}

void GlyphMaximise(QPainter& p, const QRectF& r, const QColor& c)
{
    const QPointF m = r.center();
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(m + QPointF(-4.5, -4), QSizeF(9, 8)));
    p.fillRect(QRectF(m + QPointF(-4.5, -4.5), QSizeF(9, 2)), c);
}

void GlyphMinimise(QPainter& p, const QRectF& r, const QColor& c)
{
    const QPointF m = r.center();
    p.fillRect(QRectF(m + QPointF(-4.5, 2.5), QSizeF(9, 2)), c);
}

void GlyphLamp(QPainter& p, const QRectF& r, const QColor& c)
{
    const QPointF m = r.center() + QPointF(0, -1);
    QPainterPath bulb;
    bulb.addEllipse(m + QPointF(0, -1.5), 4, 4);
    p.setPen(QPen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bulb);
    p.fillRect(QRectF(m + QPointF(-2, 3), QSizeF(4, 1.4)), c);
    p.fillRect(QRectF(m + QPointF(-1.5, 5.2), QSizeF(3, 1.2)), c);
}

// Eight teeth, each made of two inner and two outer points. The odd-even fill turns the small
// centre circle into a hole.
void GlyphGear(QPainter& p, const QRectF& r, const QColor& c)
{
    const QPointF m = r.center();
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        const qreal w = 0.22;
        const QPointF in1 = m + QPointF(qCos(a - w * 1.6) * 4.2, qSin(a - w * 1.6) * 4.2);
        const QPointF out1 = m + QPointF(qCos(a - w) * 6, qSin(a - w) * 6);
        const QPointF out2 = m + QPointF(qCos(a + w) * 6, qSin(a + w) * 6);
        const QPointF in2 = m + QPointF(qCos(a + w * 1.6) * 4.2, qSin(a + w * 1.6) * 4.2);
        if (i == 0) {
            gear.moveTo(in1);
        } else {
            gear.lineTo(in1);
        }
        gear.lineTo(out1);
        gear.lineTo(out2);
        gear.lineTo(in2);
    }
    gear.closeSubpath();
    gear.addEllipse(m, 2, 2);
    gear.setFillRule(Qt::OddEvenFill);
    p.fillPath(gear, c);
}

void GlyphCleanUp(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setFont(SansFont(12, QFont::Bold));
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("清理"));
}

// width is the whole strip and frame is one face's width. For example, 61 = 3 × 20 + 1, where the
// last column stays transparent.
struct CaptionButton
{
    int id;
    int width;
    int frame;
    Glyph glyph;
    bool danger; // the close button lights red
};

const CaptionButton kCaptionButtons[] = {
    {163, 61, 20, GlyphCross, true}, {164, 61, 20, GlyphMaximise, false}, {165, 61, 20, GlyphMinimise, false},
    {171, 61, 20, GlyphLamp, false}, {172, 63, 21, GlyphGear, false},     {185, 97, 32, GlyphCleanUp, false},
};

// The resting face draws only the glyph on the transparent canvas. The other two faces first draw
// a rounded plate with a gold edge.
void PaintCaptionFace(QPainter& p, const QRectF& cell, Face face, const CaptionButton& button)
{
    // The plate is inset 1 pixel on each side and 2 pixels top and bottom, e.g. a 20×21 cell gives
    // an 18×17 plate.
    const QRectF plate = cell.adjusted(1, 2, -1, -2);
    if (face != kRest) {
        QColor base = button.danger ? QColor(0xc4, 0x2a, 0x33) : QColor(0x6a, 0x52, 0xa8);
        QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
        if (face == kOver) {
            fill.setColorAt(0, base.lighter(130));
            fill.setColorAt(1, base);
        } else {
            fill.setColorAt(0, base.darker(160));
            fill.setColorAt(1, base.darker(120));
        }
        QPainterPath shape;
        shape.addRoundedRect(plate, 3, 3);
        p.fillPath(shape, fill);
        p.setPen(QPen(face == kOver ? kGoldLight : kGoldDark, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    const QColor glyph = face == kRest   ? QColor(0xd8, 0xca, 0xa4)
                         : face == kOver ? QColor(0xff, 0xff, 0xff)
                                         : QColor(0xb8, 0xf4, 0xff);
    // The pressed glyph is shifted half a pixel right and one pixel down so that it looks pushed
    // in.
    const QRectF glyphBox = face == kPressed ? cell.translated(0.5, 1) : cell;
    button.glyph(p, glyphBox, glyph);
}

// ---- companion buttons ------------------------------------------------------------------------------

void PaintSquareFace(QPainter& p, const QRectF& cell, Face face, const QColor& base, bool cross)
{
    // The fill is base as it is when resting, lighter when under the pointer and darker when
    // pressed. A vertical gradient then adds a light top and a dark bottom.
    const QColor fill = face == kRest ? base : face == kOver ? base.lighter(135) : base.darker(140);
    QLinearGradient shade(cell.topLeft(), cell.bottomLeft());
    shade.setColorAt(0, fill.lighter(118));
    shade.setColorAt(1, fill.darker(115));
    p.fillRect(cell, shade);
    // Bevel: gold edge outside, a light line inside on top, a dark one at the bottom.
    p.setPen(QPen(face == kOver ? kGoldLight : kGoldDark, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
    // The pressed face has no top highlight, so it reads as sunken.
    if (face != kPressed) {
        p.setPen(QPen(QColor(255, 255, 255, 70), 1));
        p.drawLine(cell.topLeft() + QPointF(1.5, 1.5), cell.topRight() + QPointF(-1.5, 1.5));
    }
    const QPointF m = cell.center() + (face == kPressed ? QPointF(0.5, 0.5) : QPointF());
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    if (cross) {
        p.drawLine(m + QPointF(-4.5, -4.5), m + QPointF(4.5, 4.5));
        p.drawLine(m + QPointF(4.5, -4.5), m + QPointF(-4.5, 4.5));
    } else {
        p.drawLine(m + QPointF(-5, 3.5), m + QPointF(5, 3.5));
    }
}

QString TabLabel(int id)
{
    // 179 and any other id not listed get the last label.
    switch (id) {
    case 176:
        return QStringLiteral("游戏论坛");
    case 177:
        return QStringLiteral("在线客服");
    case 178:
        return QStringLiteral("快速充值");
    default:
        return QStringLiteral("官方网站");
    }
}

void PaintTabFace(QPainter& p, const QRectF& cell, Face face, const QString& label)
{
    // The band is repainted over this cell so that each face starts from the same gradient as the
    // rest of the strip.
    PaintTabBand(p, cell);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = cell.center() + QPointF(0, -2);
    const QPainterPath text = TextPath(label, SerifFont(22), centre, 3);

    // The order is light, underline, diamonds and then text, so the label is drawn on top of
    // everything else.
    if (face == kPressed) {
        // A soft light behind the label.
        QRadialGradient light(centre, 70);
        light.setColorAt(0, QColor(0x8f, 0x4c, 0xe8, 90));
        light.setColorAt(1, QColor(0x8f, 0x4c, 0xe8, 0));
        p.fillRect(cell, light);
    }
    if (face != kRest) {
        // The glowing underline.
        const qreal y = cell.bottom() - 9;
        QPainterPath line;
        // The underline is 104 pixels wide, centred in the cell and 9 pixels above its bottom. Its
        // glow is drawn before the line so the halo sits beneath it.
        line.addRoundedRect(QRectF(cell.center().x() - 52, y - 1.5, 104, 3), 1.5, 1.5);
        Glow(p, line, kArcane, 6, 1.6);
        QLinearGradient fade(QPointF(cell.center().x() - 52, y), QPointF(cell.center().x() + 52, y));
        fade.setColorAt(0, QColor(0x4c, 0xe3, 0xff, 0));
        fade.setColorAt(0.5, QColor(0xd8, 0xfb, 0xff));
        fade.setColorAt(1, QColor(0x4c, 0xe3, 0xff, 0));
        p.fillPath(line, fade);
    }
    // Small diamonds either side of the label.
    for (int side = -1; side <= 1; side += 2) {
        // One diamond sits 62 pixels to each side of the label's centre.
        const QPointF at = centre + QPointF(side * 62, 1);
        QPainterPath diamond;
        diamond.moveTo(at + QPointF(0, -4));
        diamond.lineTo(at + QPointF(4, 0));
        diamond.lineTo(at + QPointF(0, 4));
        diamond.lineTo(at + QPointF(-4, 0));
        diamond.closeSubpath();
        p.fillPath(diamond, face == kRest ? kGoldDark : kArcane);
    }

    // The gradient spans 12 pixels above and below the label's centre. Only the pressed face adds
    // a warm glow behind the text.
    QLinearGradient gold(QPointF(0, centre.y() - 12), QPointF(0, centre.y() + 12));
    if (face == kPressed) {
        gold.setColorAt(0, QColor(0xff, 0xff, 0xff));
        gold.setColorAt(1, QColor(0xff, 0xf1, 0xc4));
        Glow(p, text, QColor(0xff, 0xe6, 0xa0), 6, 1.4);
    } else if (face == kOver) {
        gold.setColorAt(0, QColor(0xff, 0xf4, 0xd0));
        gold.setColorAt(1, kGold);
    } else {
        gold.setColorAt(0, QColor(0xe0, 0xcc, 0x98));
        gold.setColorAt(1, QColor(0xa8, 0x8a, 0x50));
    }
    p.fillPath(text, gold);
}

} // namespace

// The buttons are looked up by id in kCaptionButtons. An id that is not there gives a null QImage.
QImage DrawCaptionButton(int resourceId)
{
    for (const CaptionButton& button : kCaptionButtons) {
        if (button.id != resourceId) {
            continue;
        }
        QImage image = Canvas(button.width, 21);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // All three faces are painted in one strip, side by side at x = face × frame.
        for (int face = kRest; face <= kPressed; ++face) {
            PaintCaptionFace(p, QRectF(face * button.frame, 0, button.frame, 21), static_cast<Face>(face), button);
        }
        // end() finishes painting before the image is returned.
        p.end();
        return image;
    }
    return QImage();
}

QImage DrawCompanionButton(int resourceId)
{
    // Any id other than 166 or 167 is drawn as a tab.
    const bool square = resourceId == 166 || resourceId == 167;
    const int frame = square ? 23 : 166;
    // Square strips are 69 = 3 × 23 pixels wide and tab strips 500 = 3 × 166 + 2. RGB32 makes them
    // opaque, and the full-picture band below sets every pixel before the faces are drawn.
    QImage image(square ? 69 : 500, square ? 23 : 62, QImage::Format_RGB32);
    QPainter p(&image);
    // The spare columns of the tab strips carry the band's colours too.
    PaintTabBand(p, image.rect());
    for (int face = kRest; face <= kPressed; ++face) {
        const QRectF cell(face * frame, 0, frame, image.height());
        if (square) {
            p.setRenderHint(QPainter::Antialiasing);
            PaintSquareFace(p, cell, static_cast<Face>(face),
                            resourceId == 166 ? QColor(0xa8, 0x1f, 0x2a) : QColor(0x62, 0x2e, 0x9a), resourceId == 166);
        } else {
            PaintTabFace(p, cell, static_cast<Face>(face), TabLabel(resourceId));
        }
    }
    p.end();
    // This runs last, after all blending, so no painted pixel is left pure green.
    AvoidKeyColour(image);
    return image;
}
