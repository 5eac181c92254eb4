#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Colours, fonts and effects shared by all pictures: a dark violet night, warm gold trim and an arcane
// cyan glow.
namespace art {

const QColor kNight(0x0d, 0x0b, 0x17);
const QColor kDusk(0x17, 0x13, 0x28);
const QColor kGoldLight(0xf4, 0xdc, 0x98);
const QColor kGold(0xd6, 0xb2, 0x68);
const QColor kGoldDark(0x86, 0x68, 0x31);
const QColor kArcane(0x4c, 0xe3, 0xff);
const QColor kArcaneDeep(0x1d, 0x6f, 0xc4);
const QColor kViolet(0x8f, 0x4c, 0xe8);
const QColor kParchment(0xd8, 0xca, 0xa4);

// A new transparent picture of that size, premultiplied ARGB.
QImage Canvas(int width, int height);

// A Gaussian-like blur (three box passes) of a premultiplied picture.
QImage Blurred(const QImage& image, int radius);

// A soft halo of colour around a filled shape, drawn below whatever comes next.
void Glow(QPainter& painter, const QPainterPath& shape, const QColor& colour, int radius, qreal strength = 1.0);

// The serif face used for the logo and labels (it carries both Latin and Chinese glyphs).
QFont SerifFont(qreal pixelSize, int weight = QFont::Bold);
QFont SansFont(qreal pixelSize, int weight = QFont::Normal);

// Text as a path, centred on a point, with extra spacing between letters.
QPainterPath TextPath(const QString& text, const QFont& font, const QPointF& centre, qreal letterSpacing = 0);

// The band behind the launcher's tab buttons: the same vertical gradient in the main picture and in
// each tab picture, so that the tabs blend into the panel.
void PaintTabBand(QPainter& painter, const QRectF& rect);
// Its colour at a height within the band (0 at the top, 1 at the bottom).
QColor TabBandColour(qreal t);

// Replaces every pixel of pure green (the companion's transparent colour) by a neighbour shade, so a
// picture shown on the companion never has holes.
void AvoidKeyColour(QImage& image);

// A fixed pseudo-random sequence, so that every run draws the same pictures.
class Dice
{
public:
    explicit Dice(quint32 seed) : m_state(seed) {}
    // In [0, 1).
    qreal next();
    qreal range(qreal low, qreal high) { return low + (high - low) * next(); }

private:
    quint32 m_state;
};

} // namespace art
