// 146: the game window's frame, 594 x 523. The window paints its caption and borders from pieces of this
// picture: the caption's two 50-pixel ends and a 5-pixel slice (x 50..55) stretched between them, 3-pixel
// borders from the pixels just under the caption and above the bottom edge, and the two 25-pixel bottom
// corners. So the caption is plain between x 50 and 55, and the borders look the same along their length.

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ArtKit.h"
#include "SkinArt.h"

using namespace art;

namespace {

constexpr int kWidth = 594;
constexpr int kHeight = 523;
constexpr int kCaption = 25;
constexpr int kBorder = 3;

// The three columns (or rows) of a border, from the outside in.
const QColor kBorderOuter(0x05, 0x04, 0x09);
const QColor kBorderGold(0x8a, 0x6c, 0x36);
const QColor kBorderInner(0x1c, 0x17, 0x2a);

void PaintCaption(QPainter& p)
{
    QLinearGradient band(QPointF(0, 0), QPointF(0, kCaption));
    band.setColorAt(0, QColor(0x2b, 0x23, 0x42));
    band.setColorAt(0.5, QColor(0x1a, 0x15, 0x2a));
    band.setColorAt(1, QColor(0x10, 0x0d, 0x1a));
    p.fillRect(QRectF(0, 0, kWidth, kCaption), band);
    // A highlight along the top and a gold line along the bottom of the caption.
    p.fillRect(QRectF(0, 0, kWidth, 1), QColor(0x5a, 0x4c, 0x80));
    p.fillRect(QRectF(0, kCaption - 2, kWidth, 1), kBorderGold);
    p.fillRect(QRectF(0, kCaption - 1, kWidth, 1), kBorderOuter);

    // Ends: a faint violet light behind the icon and title on the left, one behind the buttons on the
    // right; both stay inside their 50 pixels.
    QRadialGradient left(QPointF(20, 12), 28);
    left.setColorAt(0, QColor(0x8f, 0x4c, 0xe8, 70));
    left.setColorAt(1, QColor(0x8f, 0x4c, 0xe8, 0));
    p.fillRect(QRectF(0, 1, 50, kCaption - 3), left);
    QRadialGradient right(QPointF(kWidth - 20, 12), 28);
    right.setColorAt(0, QColor(0x4c, 0xe3, 0xff, 40));
    right.setColorAt(1, QColor(0x4c, 0xe3, 0xff, 0));
    p.fillRect(QRectF(kWidth - 50, 1, 50, kCaption - 3), right);

    // Gold corner marks in the two top corners.
    p.setPen(QPen(kGold, 1));
    p.drawLine(QPointF(1.5, 4), QPointF(1.5, 12));
    p.drawLine(QPointF(kWidth - 1.5, 4), QPointF(kWidth - 1.5, 12));
}

void PaintBody(QPainter& p)
{
    const QRectF body(0, kCaption, kWidth, kHeight - kCaption);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, QColor(0x12, 0x0f, 0x1d));
    fill.setColorAt(1, QColor(0x0a, 0x08, 0x12));
    p.fillRect(body, fill);

    // Borders on the left, right and bottom: outer dark, gold, inner dark.
    const QColor columns[kBorder] = {kBorderOuter, kBorderGold, kBorderInner};
    for (int i = 0; i < kBorder; ++i) {
        p.fillRect(QRectF(i, kCaption, 1, kHeight - kCaption), columns[i]);
        p.fillRect(QRectF(kWidth - 1 - i, kCaption, 1, kHeight - kCaption), columns[i]);
        p.fillRect(QRectF(i, kHeight - 1 - i, kWidth - 2 * i, 1), columns[i]);
    }

    // The resize grip in the bottom-right corner: three diagonal rows of small studs.
    p.setRenderHint(QPainter::Antialiasing);
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k <= row; ++k) {
            const QPointF at(kWidth - 8 - (row - k) * 5, kHeight - 8 - k * 5);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x05, 0x04, 0x09));
            p.drawEllipse(at + QPointF(0.6, 0.6), 1.5, 1.5);
            p.setBrush(kGold);
            p.drawEllipse(at, 1.3, 1.3);
        }
    }
}

} // namespace

QImage DrawGameFrame()
{
    QImage image = Canvas(kWidth, kHeight);
    QPainter p(&image);
    PaintCaption(p);
    PaintBody(p);
    p.end();
    return image;
}
