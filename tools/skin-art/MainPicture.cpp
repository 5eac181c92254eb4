// 132: the main window's skin, 1447 x 806. On the left a hooded mage with a crystal staff stands on a
// floating rock before an open portal; on the right a framed dark panel carries the logo, the tab band,
// the frame of the web page and the footer. Around them everything is fully transparent, the portal's
// ring floats apart from its vortex (a ring-shaped hole), and mist, glows and shadows give soft edges.
//
// The companion's controls stand on the panel at fixed places, so the panel's parts are drawn where the
// controls go: close and minimise at (1354..1400, 198..221), the four tabs along 699..1351 x 242..304,
// the web page at 702..1341 x 307..643.

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include "ArtKit.h"
#include "SkinArt.h"

using namespace art;

namespace {

constexpr int kWidth = 1447;
constexpr int kHeight = 806;

const QPointF kPortalCentre(372, 392);
constexpr qreal kVortexRadius = 262;
constexpr qreal kRingInner = 282;
constexpr qreal kRingOuter = 300;

const QRectF kPanel(640, 96, 792, 610);
const QRectF kWebFrame(698, 303, 648, 345);

QPainterPath Circle(const QPointF& centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The vortex inside the portal: a deep nebula turning around the centre, stars, and a soft rim.
void PaintVortex(QPainter& p)
{
    QImage layer = Canvas(kWidth, kHeight);
    {
        QPainter v(&layer);
        v.setRenderHint(QPainter::Antialiasing);
        QRadialGradient depth(kPortalCentre, kVortexRadius);
        depth.setColorAt(0.0, QColor(0x9a, 0xe9, 0xff));
        depth.setColorAt(0.12, QColor(0x3a, 0x8c, 0xe0));
        depth.setColorAt(0.38, QColor(0x2a, 0x24, 0x7a));
        depth.setColorAt(0.72, QColor(0x15, 0x0f, 0x33));
        depth.setColorAt(1.0, QColor(0x08, 0x06, 0x12));
        v.fillPath(Circle(kPortalCentre, kVortexRadius), depth);

        // Spiral arms of light.
        Dice dice(7);
        v.translate(kPortalCentre);
        for (int arm = 0; arm < 5; ++arm) {
            const qreal phase = arm * 2 * M_PI / 5;
            for (int i = 0; i < 140; ++i) {
                const qreal t = i / 140.0;
                const qreal angle = phase + t * 3.4 + dice.range(-0.08, 0.08);
                const qreal radius = 18 + t * (kVortexRadius - 30);
                const QPointF at(qCos(angle) * radius, qSin(angle) * radius * 0.96);
                QColor c = (arm % 2 == 0) ? kArcane : kViolet;
                c.setAlphaF(0.10 * (1 - t) + 0.03);
                const qreal size = 26 * (1 - t) + 8;
                QRadialGradient puff(at, size);
                puff.setColorAt(0, c);
                puff.setColorAt(1, Qt::transparent);
                v.setPen(Qt::NoPen);
                v.setBrush(puff);
                v.drawEllipse(at, size, size);
            }
        }
        // Stars.
        for (int i = 0; i < 260; ++i) {
            const qreal angle = dice.range(0, 2 * M_PI);
            const qreal radius = qSqrt(dice.next()) * (kVortexRadius - 12);
            const QPointF at(qCos(angle) * radius, qSin(angle) * radius);
            QColor c = dice.next() < 0.7 ? QColor(0xe8, 0xf4, 0xff) : kGoldLight;
            c.setAlphaF(dice.range(0.35, 0.95));
            const qreal size = dice.next() < 0.9 ? dice.range(0.6, 1.4) : dice.range(1.6, 2.6);
            v.setBrush(c);
            v.drawEllipse(at, size, size);
        }
        v.resetTransform();

        // The rim of the vortex fades out towards the ring.
        v.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QRadialGradient rim(kPortalCentre, kVortexRadius);
        rim.setColorAt(0.0, QColor(0, 0, 0, 255));
        rim.setColorAt(0.90, QColor(0, 0, 0, 255));
        rim.setColorAt(1.0, QColor(0, 0, 0, 0));
        v.fillRect(layer.rect(), rim);
    }
    p.drawImage(0, 0, layer);
}

// The ring of the portal: a bronze band with runes, floating apart from the vortex.
void PaintRing(QPainter& p)
{
    QPainterPath ring = Circle(kPortalCentre, kRingOuter).subtracted(Circle(kPortalCentre, kRingInner));
    Glow(p, ring, QColor(0x4c, 0xe3, 0xff, 150), 10);

    QConicalGradient metal(kPortalCentre, 90);
    metal.setColorAt(0.00, kGoldLight);
    metal.setColorAt(0.18, kGoldDark);
    metal.setColorAt(0.35, kGold);
    metal.setColorAt(0.55, QColor(0x5a, 0x43, 0x20));
    metal.setColorAt(0.75, kGold);
    metal.setColorAt(1.00, kGoldLight);
    p.fillPath(ring, metal);

    p.setPen(QPen(QColor(0x2a, 0x1e, 0x0e), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(kPortalCentre, kRingOuter - 0.5, kRingOuter - 0.5);
    p.drawEllipse(kPortalCentre, kRingInner + 0.5, kRingInner + 0.5);

    // Runes: small angular marks around the band, glowing faintly.
    p.save();
    p.translate(kPortalCentre);
    Dice dice(31);
    const qreal mid = (kRingInner + kRingOuter) / 2;
    for (int i = 0; i < 48; ++i) {
        p.save();
        p.rotate(i * 7.5);
        p.translate(0, -mid);
        QPainterPath rune;
        const int kind = static_cast<int>(dice.next() * 4);
        switch (kind) {
        case 0:
            rune.moveTo(-3, -5);
            rune.lineTo(0, 5);
            rune.lineTo(3, -5);
            break;
        case 1:
            rune.moveTo(0, -5);
            rune.lineTo(0, 5);
            rune.moveTo(-3, -1);
            rune.lineTo(3, 2);
            break;
        case 2:
            rune.moveTo(-3, 5);
            rune.lineTo(-3, -5);
            rune.lineTo(3, 0);
            rune.lineTo(-3, 0);
            break;
        default:
            rune.addEllipse(QPointF(0, 0), 3, 3);
            rune.moveTo(0, -5);
            rune.lineTo(0, 5);
            break;
        }
        p.setPen(QPen(QColor(0x24, 0x18, 0x08), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(rune);
        p.restore();
    }
    // Four gems at the quarters.
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.rotate(45 + i * 90);
        p.translate(0, -mid);
        QPainterPath gem;
        gem.moveTo(0, -13);
        gem.lineTo(9, 0);
        gem.lineTo(0, 13);
        gem.lineTo(-9, 0);
        gem.closeSubpath();
        Glow(p, gem, kArcane, 8, 1.4);
        QLinearGradient shine(QPointF(-9, -13), QPointF(9, 13));
        shine.setColorAt(0, QColor(0xd8, 0xfb, 0xff));
        shine.setColorAt(0.5, kArcane);
        shine.setColorAt(1, kArcaneDeep);
        p.fillPath(gem, shine);
        p.setPen(QPen(kGoldDark, 1.2));
        p.drawPath(gem);
        p.restore();
    }
    p.restore();
}

// The floating rock under the mage, with crystals and a few loose stones around it.
void PaintRock(QPainter& p, const QPointF& base)
{
    QPainterPath rock;
    rock.moveTo(base + QPointF(-200, -6));
    rock.cubicTo(base + QPointF(-150, -26), base + QPointF(120, -30), base + QPointF(205, -8));
    rock.lineTo(base + QPointF(176, 22));
    rock.lineTo(base + QPointF(132, 34));
    rock.lineTo(base + QPointF(96, 62));
    rock.lineTo(base + QPointF(52, 70));
    rock.lineTo(base + QPointF(20, 96));
    rock.lineTo(base + QPointF(-12, 84));
    rock.lineTo(base + QPointF(-48, 66));
    rock.lineTo(base + QPointF(-96, 52));
    rock.lineTo(base + QPointF(-140, 30));
    rock.lineTo(base + QPointF(-182, 16));
    rock.closeSubpath();
    Glow(p, rock, QColor(0x4c, 0xe3, 0xff, 90), 14);

    QLinearGradient stone(base + QPointF(0, -30), base + QPointF(0, 96));
    stone.setColorAt(0, QColor(0x3c, 0x36, 0x52));
    stone.setColorAt(0.25, QColor(0x24, 0x1f, 0x33));
    stone.setColorAt(1, QColor(0x0c, 0x0a, 0x12));
    p.fillPath(rock, stone);

    // Lit top surface and cracks.
    p.save();
    p.setClipPath(rock);
    QPainterPath top;
    top.moveTo(base + QPointF(-200, -6));
    top.cubicTo(base + QPointF(-150, -26), base + QPointF(120, -30), base + QPointF(205, -8));
    p.setPen(QPen(QColor(0x9f, 0xee, 0xff, 170), 3));
    p.drawPath(top);
    p.setPen(QPen(QColor(0x08, 0x06, 0x0e, 200), 1.4));
    p.drawLine(base + QPointF(-60, 0), base + QPointF(-40, 40));
    p.drawLine(base + QPointF(-40, 40), base + QPointF(-52, 62));
    p.drawLine(base + QPointF(70, 2), base + QPointF(58, 36));
    p.drawLine(base + QPointF(58, 36), base + QPointF(76, 58));
    p.restore();

    // Crystals growing from the rock's edge.
    const QPointF crystals[] = {{-168, -8}, {-152, -12}, {150, -12}, {170, -10}, {186, -8}};
    const qreal heights[] = {38, 24, 30, 52, 22};
    const qreal tilts[] = {-14, -4, 6, 12, 22};
    for (int i = 0; i < 5; ++i) {
        p.save();
        p.translate(base + crystals[i]);
        p.rotate(tilts[i]);
        QPainterPath shard;
        const qreal h = heights[i];
        shard.moveTo(0, -h);
        shard.lineTo(h * 0.16, -h * 0.72);
        shard.lineTo(h * 0.14, 4);
        shard.lineTo(-h * 0.14, 4);
        shard.lineTo(-h * 0.16, -h * 0.72);
        shard.closeSubpath();
        Glow(p, shard, kArcane, 7, 1.2);
        QLinearGradient ice(QPointF(-h * 0.16, 0), QPointF(h * 0.16, 0));
        ice.setColorAt(0, QColor(0x2b, 0x9c, 0xe6, 235));
        ice.setColorAt(0.45, QColor(0xc8, 0xf7, 0xff, 245));
        ice.setColorAt(1, QColor(0x1d, 0x5f, 0xb4, 235));
        p.fillPath(shard, ice);
        p.restore();
    }

    // Loose stones floating below, each apart from the rock.
    const QPointF stones[] = {{-150, 70}, {128, 84}, {-40, 128}, {70, 124}};
    const qreal sizes[] = {16, 12, 10, 7};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = base + stones[i];
        const qreal s = sizes[i];
        QPainterPath pebble;
        pebble.moveTo(c + QPointF(-s, -s * 0.3));
        pebble.lineTo(c + QPointF(s * 0.2, -s * 0.6));
        pebble.lineTo(c + QPointF(s, -s * 0.2));
        pebble.lineTo(c + QPointF(s * 0.3, s));
        pebble.lineTo(c + QPointF(-s * 0.5, s * 0.7));
        pebble.closeSubpath();
        Glow(p, pebble, QColor(0x4c, 0xe3, 0xff, 80), 6);
        p.fillPath(pebble, stone);
        p.setPen(QPen(QColor(0x9f, 0xee, 0xff, 140), 1.2));
        p.drawLine(c + QPointF(-s, -s * 0.3), c + QPointF(s * 0.2, -s * 0.6));
    }
}

// The capelet over the mage's shoulders, its pointed hem edged in gold, and armoured shoulders.
// Drawn in the mage's own coordinates (feet at the origin).
void PaintMantle(QPainter& p)
{
    p.save();
    QPainterPath mantle;
    mantle.moveTo(-46, -420);
    mantle.cubicTo(-52, -404, -62, -398, -74, -388);
    mantle.lineTo(-80, -330);
    mantle.lineTo(-52, -312);
    mantle.lineTo(-26, -300);
    mantle.lineTo(0, -318);
    mantle.lineTo(26, -298);
    mantle.lineTo(54, -312);
    mantle.lineTo(84, -322);
    mantle.lineTo(96, -360);
    mantle.cubicTo(84, -376, 60, -392, 46, -412);
    mantle.closeSubpath();
    QLinearGradient shade(QPointF(0, -420), QPointF(0, -300));
    shade.setColorAt(0, QColor(0x2c, 0x22, 0x4a));
    shade.setColorAt(1, QColor(0x18, 0x12, 0x2a));
    p.fillPath(mantle, shade);
    QPainterPath hem;
    hem.moveTo(-80, -330);
    hem.lineTo(-52, -312);
    hem.lineTo(-26, -300);
    hem.lineTo(0, -318);
    hem.lineTo(26, -298);
    hem.lineTo(54, -312);
    hem.lineTo(84, -322);
    p.strokePath(hem, QPen(kGoldDark, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.strokePath(hem, QPen(kGold, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    // Shoulder plates.
    for (int side = -1; side <= 1; side += 2) {
        QPainterPath plate;
        const qreal x = side < 0 ? -62 : 70;
        plate.moveTo(x - 22, -376);
        plate.cubicTo(x - 16, -404, x + 16, -404, x + 22, -376);
        plate.cubicTo(x + 10, -368, x - 10, -368, x - 22, -376);
        QLinearGradient metal(QPointF(x, -404), QPointF(x, -368));
        metal.setColorAt(0, QColor(0x4a, 0x3e, 0x6a));
        metal.setColorAt(1, QColor(0x1c, 0x16, 0x2c));
        p.fillPath(plate, metal);
        p.strokePath(plate, QPen(kGold, 1.6));
        p.strokePath(plate, QPen(QColor(0x4c, 0xe3, 0xff, 90), 0.8));
    }

    // An embroidered band along the hem of the robe.
    QPainterPath band;
    band.moveTo(-92, -26);
    band.cubicTo(-20, -18, 60, -20, 140, -10);
    p.strokePath(band, QPen(kGoldDark, 3));
    for (int i = 0; i < 12; ++i) {
        const qreal t = i / 11.0;
        const QPointF at = band.pointAtPercent(t) + QPointF(0, 9);
        QPainterPath diamond;
        diamond.moveTo(at + QPointF(0, -4));
        diamond.lineTo(at + QPointF(3.5, 0));
        diamond.lineTo(at + QPointF(0, 4));
        diamond.lineTo(at + QPointF(-3.5, 0));
        diamond.closeSubpath();
        p.fillPath(diamond, i % 2 == 0 ? kGold : QColor(0x4c, 0xe3, 0xff, 200));
    }
    p.restore();
}

// The mage: hooded, cloak blown to the right, a staff with a crystal raised in the left hand.
void PaintMage(QPainter& p, const QPointF& feet)
{
    p.save();
    p.translate(feet);

    // Staff first: the cloak's arm covers its middle.
    QPainterPath staff;
    staff.moveTo(-100, -548);
    staff.cubicTo(-104, -400, -98, -200, -92, 4);
    const QPen staffPen(QColor(0x2a, 0x1c, 0x10), 7, Qt::SolidLine, Qt::RoundCap);
    p.strokePath(staff, staffPen);
    p.strokePath(staff, QPen(QColor(0xa8, 0x80, 0x48, 140), 2));

    // Head of the staff: a claw holding the crystal.
    QPainterPath claw;
    claw.moveTo(-100, -540);
    claw.cubicTo(-124, -560, -124, -590, -112, -606);
    claw.moveTo(-100, -540);
    claw.cubicTo(-76, -560, -76, -590, -88, -606);
    p.strokePath(claw, QPen(kGoldDark, 5, Qt::SolidLine, Qt::RoundCap));
    p.strokePath(claw, QPen(kGold, 2, Qt::SolidLine, Qt::RoundCap));

    QPainterPath crystal;
    crystal.moveTo(-100, -628);
    crystal.lineTo(-86, -586);
    crystal.lineTo(-100, -554);
    crystal.lineTo(-114, -586);
    crystal.closeSubpath();
    QPainterPath halo = Circle(QPointF(-100, -588), 30);
    Glow(p, halo, QColor(0x4c, 0xe3, 0xff, 200), 26, 1.6);
    Glow(p, crystal, QColor(0xc8, 0xf7, 0xff), 8, 1.5);
    QLinearGradient ice(QPointF(-114, -628), QPointF(-86, -554));
    ice.setColorAt(0, QColor(0xff, 0xff, 0xff));
    ice.setColorAt(0.5, kArcane);
    ice.setColorAt(1, kArcaneDeep);
    p.fillPath(crystal, ice);
    // Sparkle.
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.4));
    p.drawLine(QPointF(-100, -650), QPointF(-100, -604));
    p.drawLine(QPointF(-122, -600), QPointF(-78, -600));

    // Cloak and body.
    QPainterPath body;
    body.moveTo(-6, -474);                         // top of the hood
    body.cubicTo(26, -474, 44, -446, 44, -414);    // hood, right side
    body.cubicTo(48, -404, 62, -398, 76, -388);    // right shoulder
    body.cubicTo(118, -352, 150, -250, 176, -150); // cloak blown out to the right
    body.cubicTo(196, -80, 226, -30, 262, -4);     // tail of the cloak
    body.cubicTo(224, -2, 206, 8, 178, 2);         // ragged hem
    body.cubicTo(166, -8, 150, 10, 126, 4);
    body.cubicTo(96, -4, 70, 12, 42, 6); // hem under the feet
    body.lineTo(-52, 6);
    body.cubicTo(-70, 4, -84, -10, -96, -6);       // left hem
    body.cubicTo(-90, -120, -86, -230, -82, -312); // left side of the robe
    body.lineTo(-112, -332);                       // forearm reaching to the staff
    body.cubicTo(-118, -346, -108, -362, -94, -360);
    body.cubicTo(-80, -372, -70, -390, -58, -398); // upper arm and shoulder
    body.cubicTo(-48, -404, -44, -412, -44, -420);
    body.cubicTo(-44, -452, -30, -474, -6, -474); // hood, left side
    body.closeSubpath();

    Glow(p, body, QColor(0x4c, 0xe3, 0xff, 160), 12);
    QLinearGradient cloth(QPointF(0, -474), QPointF(60, 6));
    cloth.setColorAt(0, QColor(0x1c, 0x16, 0x30));
    cloth.setColorAt(0.5, QColor(0x12, 0x0e, 0x20));
    cloth.setColorAt(1, QColor(0x08, 0x06, 0x10));
    p.fillPath(body, cloth);

    p.save();
    p.setClipPath(body);
    // Rim light from the portal behind: a bright edge all round, stronger on the upper body.
    QLinearGradient rim(QPointF(0, -474), QPointF(0, 6));
    rim.setColorAt(0, QColor(0xb8, 0xf4, 0xff, 230));
    rim.setColorAt(0.5, QColor(0x4c, 0xe3, 0xff, 150));
    rim.setColorAt(1, QColor(0x4c, 0xe3, 0xff, 40));
    p.strokePath(body, QPen(QBrush(rim), 5));
    p.strokePath(body, QPen(QColor(255, 255, 255, 90), 1.5));

    // Inner lining of the cloak: violet, seen where the wind lifts it.
    QPainterPath lining;
    lining.moveTo(60, -380);
    lining.cubicTo(104, -330, 140, -230, 166, -140);
    lining.cubicTo(186, -70, 214, -28, 246, -6);
    lining.cubicTo(190, -40, 150, -120, 120, -220);
    lining.cubicTo(100, -290, 80, -340, 60, -380);
    QLinearGradient liningShade(QPointF(60, -380), QPointF(240, -6));
    liningShade.setColorAt(0, QColor(0x4a, 0x24, 0x7a, 200));
    liningShade.setColorAt(1, QColor(0x8f, 0x4c, 0xe8, 120));
    p.fillPath(lining, liningShade);

    // Folds.
    p.setPen(QPen(QColor(0x04, 0x03, 0x08, 200), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-40, -300), QPointF(-56, -10));
    p.drawLine(QPointF(4, -320), QPointF(-4, -6));
    p.drawLine(QPointF(40, -320), QPointF(60, -8));
    p.setPen(QPen(QColor(0x4c, 0xe3, 0xff, 40), 1.2));
    p.drawLine(QPointF(-36, -300), QPointF(-52, -10));
    p.drawLine(QPointF(8, -320), QPointF(0, -6));

    // Gold trim: the hood's edge, a belt, the front edge of the robe.
    QPainterPath hoodEdge;
    hoodEdge.moveTo(-34, -420);
    hoodEdge.cubicTo(-30, -452, 24, -458, 32, -416);
    p.strokePath(hoodEdge, QPen(kGold, 3, Qt::SolidLine, Qt::RoundCap));
    QPainterPath belt;
    belt.moveTo(-74, -250);
    belt.cubicTo(-30, -238, 40, -238, 96, -256);
    p.strokePath(belt, QPen(kGoldDark, 7));
    p.strokePath(belt, QPen(kGold, 2.2));
    QPainterPath front;
    front.moveTo(10, -400);
    front.cubicTo(14, -300, 6, -120, 12, 4);
    p.strokePath(front, QPen(kGold, 2.4));
    p.restore();

    PaintMantle(p);

    // Shadowed face under the hood, with two glowing eyes.
    QPainterPath face;
    face.moveTo(-24, -420);
    face.cubicTo(-22, -444, 18, -448, 24, -420);
    face.cubicTo(22, -402, 8, -392, 0, -390);
    face.cubicTo(-10, -392, -24, -402, -24, -420);
    p.fillPath(face, QColor(0x03, 0x02, 0x06));
    QPainterPath eyes;
    eyes.addEllipse(QPointF(-9, -418), 4, 1.8);
    eyes.addEllipse(QPointF(10, -418), 4, 1.8);
    Glow(p, eyes, kArcane, 5, 1.8);
    p.fillPath(eyes, QColor(0xd8, 0xfb, 0xff));

    // A clasp on the chest with a rune of light.
    QPainterPath clasp = Circle(QPointF(10, -372), 9);
    Glow(p, clasp, kArcane, 6, 1.2);
    p.fillPath(clasp, kGoldDark);
    p.fillPath(Circle(QPointF(10, -372), 5), kArcane);

    // The hand round the staff: a gold bracer, then fingers closing over the wood.
    p.save();
    QPainterPath bracer;
    bracer.moveTo(-84, -352);
    bracer.lineTo(-104, -344);
    bracer.lineTo(-100, -328);
    bracer.lineTo(-80, -336);
    bracer.closeSubpath();
    p.fillPath(bracer, kGoldDark);
    p.setPen(QPen(kGoldLight, 1));
    p.drawPath(bracer);
    for (int i = 0; i < 3; ++i) {
        QPainterPath finger;
        finger.addRoundedRect(QRectF(-110, -340 + i * 6.5, 16, 6.5), 3, 3);
        p.fillPath(finger, QColor(0x22, 0x1a, 0x30));
        p.setPen(QPen(QColor(0x4c, 0xe3, 0xff, 110), 0.8));
        p.drawPath(finger);
    }
    p.restore();

    p.restore();
}

// The ring floats apart from the vortex: between them lies a ring-shaped hole of fully transparent
// pixels, its edges softened by the glows on either side.
void CutRingGap(QPainter& p)
{
    const qreal outer = kRingInner;
    QRadialGradient gap(kPortalCentre, outer);
    gap.setColorAt(0.0, QColor(0, 0, 0, 0));
    gap.setColorAt(258 / outer, QColor(0, 0, 0, 0));
    gap.setColorAt(266 / outer, QColor(0, 0, 0, 255));
    gap.setColorAt(276 / outer, QColor(0, 0, 0, 255));
    gap.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(Circle(kPortalCentre, outer), gap);
    p.restore();
}

// Drifting sparks of light around the portal.
void PaintSparks(QPainter& p)
{
    Dice dice(101);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 90; ++i) {
        const qreal angle = dice.range(0, 2 * M_PI);
        const qreal radius = dice.range(kRingOuter + 8, kRingOuter + 70);
        const QPointF at = kPortalCentre + QPointF(qCos(angle) * radius, qSin(angle) * radius);
        if (at.x() > kPanel.left() - 6 || at.x() < 6 || at.y() < 6 || at.y() > kHeight - 6) {
            continue;
        }
        const qreal size = dice.range(1.5, 4.5);
        QColor c = dice.next() < 0.6 ? kArcane : kGoldLight;
        QRadialGradient spark(at, size * 2.2);
        c.setAlphaF(dice.range(0.5, 0.95));
        spark.setColorAt(0, c);
        c.setAlphaF(0);
        spark.setColorAt(1, c);
        p.setBrush(spark);
        p.drawEllipse(at, size * 2.2, size * 2.2);
    }
}

// Mist under the rock, fading into the desktop.
void PaintMist(QPainter& p, const QPointF& base)
{
    Dice dice(55);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 26; ++i) {
        const QPointF at = base + QPointF(dice.range(-230, 230), dice.range(-10, 70));
        const qreal rx = dice.range(50, 110);
        const qreal ry = rx * 0.35;
        QRadialGradient puff(at, rx);
        puff.setColorAt(0, QColor(0x6a, 0x7c, 0xc8, 46));
        puff.setColorAt(1, QColor(0x6a, 0x7c, 0xc8, 0));
        p.save();
        p.translate(at);
        p.scale(1, ry / rx);
        p.translate(-at);
        p.setBrush(puff);
        p.drawEllipse(at, rx, rx);
        p.restore();
    }
}

void PaintCorner(QPainter& p, const QPointF& corner, int dx, int dy)
{
    // An L-shaped gold bracket with a small diamond, pointing into the panel.
    p.save();
    p.translate(corner);
    p.scale(dx, dy);
    QPainterPath bracket;
    bracket.moveTo(0, 46);
    bracket.lineTo(0, 8);
    bracket.lineTo(8, 0);
    bracket.lineTo(46, 0);
    p.strokePath(bracket, QPen(kGoldDark, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.strokePath(bracket, QPen(kGoldLight, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    QPainterPath gem;
    gem.moveTo(14, 8);
    gem.lineTo(20, 14);
    gem.lineTo(14, 20);
    gem.lineTo(8, 14);
    gem.closeSubpath();
    Glow(p, gem, kArcane, 4, 1.2);
    p.fillPath(gem, kArcane);
    p.restore();
}

void PaintPanel(QPainter& p)
{
    QPainterPath panel;
    panel.addRoundedRect(kPanel, 18, 18);

    // A soft dark shadow around the panel: its outer edge fades into the desktop.
    Glow(p, panel, QColor(0, 0, 0, 230), 12, 1.3);
    Glow(p, panel, QColor(0x4c, 0xe3, 0xff, 60), 6);

    QLinearGradient fill(kPanel.topLeft(), kPanel.bottomLeft());
    fill.setColorAt(0, QColor(0x1a, 0x16, 0x2c));
    fill.setColorAt(0.3, QColor(0x13, 0x10, 0x22));
    fill.setColorAt(1, QColor(0x0b, 0x09, 0x14));
    p.fillPath(panel, fill);

    // A faint hexagon lattice over the panel.
    p.save();
    p.setClipPath(panel);
    p.setPen(QPen(QColor(0x4c, 0xe3, 0xff, 14), 1));
    const qreal r = 16;
    const qreal h = r * qSqrt(3.0);
    for (qreal y = kPanel.top(); y < kPanel.bottom() + h; y += h) {
        for (qreal x = kPanel.left(); x < kPanel.right() + 3 * r; x += 3 * r) {
            for (int odd = 0; odd < 2; ++odd) {
                const QPointF c(x + odd * 1.5 * r, y + odd * h / 2);
                QPolygonF hex;
                for (int k = 0; k < 6; ++k) {
                    hex << c + QPointF(r * qCos(k * M_PI / 3), r * qSin(k * M_PI / 3));
                }
                hex << hex.first();
                p.drawPolyline(hex);
            }
        }
    }
    // Light falling from the logo.
    QRadialGradient light(QPointF(1036, 110), 420);
    light.setColorAt(0, QColor(0x8f, 0x4c, 0xe8, 60));
    light.setColorAt(1, QColor(0x8f, 0x4c, 0xe8, 0));
    p.fillRect(kPanel, light);
    p.restore();

    // Border: a gold band and a faint inner line.
    QLinearGradient gold(kPanel.topLeft(), kPanel.bottomRight());
    gold.setColorAt(0, kGoldLight);
    gold.setColorAt(0.4, kGoldDark);
    gold.setColorAt(0.7, kGold);
    gold.setColorAt(1, kGoldDark);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(gold), 2.5));
    p.drawRoundedRect(kPanel.adjusted(1.5, 1.5, -1.5, -1.5), 17, 17);
    p.setPen(QPen(QColor(0xd6, 0xb2, 0x68, 80), 1));
    p.drawRoundedRect(kPanel.adjusted(8.5, 8.5, -8.5, -8.5), 12, 12);

    PaintCorner(p, kPanel.topLeft() + QPointF(14, 14), 1, 1);
    PaintCorner(p, kPanel.topRight() + QPointF(-14, 14), -1, 1);
    PaintCorner(p, kPanel.bottomLeft() + QPointF(14, -14), 1, -1);
    PaintCorner(p, kPanel.bottomRight() + QPointF(-14, -14), -1, -1);
}

void PaintLogo(QPainter& p)
{
    // The crest above the panel's top edge.
    const QPointF crest(1036, 98);
    QPainterPath plate;
    plate.moveTo(crest + QPointF(-120, 0));
    plate.lineTo(crest + QPointF(-96, -22));
    plate.lineTo(crest + QPointF(-34, -22));
    plate.lineTo(crest + QPointF(0, -44));
    plate.lineTo(crest + QPointF(34, -22));
    plate.lineTo(crest + QPointF(96, -22));
    plate.lineTo(crest + QPointF(120, 0));
    plate.lineTo(crest + QPointF(96, 18));
    plate.lineTo(crest + QPointF(-96, 18));
    plate.closeSubpath();
    Glow(p, plate, QColor(0, 0, 0, 200), 8);
    QLinearGradient plateFill(crest + QPointF(0, -44), crest + QPointF(0, 18));
    plateFill.setColorAt(0, QColor(0x2a, 0x22, 0x40));
    plateFill.setColorAt(1, QColor(0x12, 0x0e, 0x1e));
    p.fillPath(plate, plateFill);
    p.setPen(QPen(kGold, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate);

    QPainterPath gem;
    gem.moveTo(crest + QPointF(0, -34));
    gem.lineTo(crest + QPointF(14, -14));
    gem.lineTo(crest + QPointF(0, 6));
    gem.lineTo(crest + QPointF(-14, -14));
    gem.closeSubpath();
    Glow(p, gem, kViolet, 10, 1.6);
    QLinearGradient gemFill(crest + QPointF(-14, -34), crest + QPointF(14, 6));
    gemFill.setColorAt(0, QColor(0xf0, 0xd8, 0xff));
    gemFill.setColorAt(0.5, kViolet);
    gemFill.setColorAt(1, QColor(0x3a, 0x16, 0x70));
    p.fillPath(gem, gemFill);
    p.setPen(QPen(kGoldLight, 1.2));
    p.drawPath(gem);

    // The name.
    const QPainterPath name = TextPath(QStringLiteral("ZANTHORA"), SerifFont(58), QPointF(1036, 150), 10);
    Glow(p, name, QColor(0x8f, 0x4c, 0xe8, 230), 16, 1.5);
    Glow(p, name, QColor(0x4c, 0xe3, 0xff, 120), 5);
    QLinearGradient letters(QPointF(0, 122), QPointF(0, 178));
    letters.setColorAt(0, QColor(0xff, 0xf6, 0xd6));
    letters.setColorAt(0.45, kGoldLight);
    letters.setColorAt(0.55, kGold);
    letters.setColorAt(1, QColor(0x9a, 0x72, 0x34));
    p.fillPath(name, letters);
    p.setPen(QPen(QColor(0x3a, 0x26, 0x0c), 1.2));
    p.drawPath(name);

    // A divider under the name.
    const qreal y = 186;
    QLinearGradient line(QPointF(800, y), QPointF(1272, y));
    line.setColorAt(0, QColor(0xd6, 0xb2, 0x68, 0));
    line.setColorAt(0.5, kGold);
    line.setColorAt(1, QColor(0xd6, 0xb2, 0x68, 0));
    p.setPen(QPen(QBrush(line), 1.4));
    p.drawLine(QPointF(800, y), QPointF(1272, y));
    QPainterPath diamond;
    diamond.moveTo(1036, y - 6);
    diamond.lineTo(1042, y);
    diamond.lineTo(1036, y + 6);
    diamond.lineTo(1030, y);
    diamond.closeSubpath();
    p.fillPath(diamond, kArcane);
}

void PaintHeader(QPainter& p)
{
    // Greeting on the left of the header row; the window buttons stand on its right.
    p.setFont(SerifFont(15, QFont::Normal));
    p.setPen(QColor(0xb8, 0xa6, 0x7c));
    p.drawText(QRectF(704, 198, 400, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("欢迎来到 Zanthora · 星界之门已开启"));
    // A dark seat behind the two window buttons.
    QPainterPath seat;
    seat.addRoundedRect(QRectF(1349, 194, 56, 31), 5, 5);
    p.fillPath(seat, QColor(0x08, 0x06, 0x0e));
    p.setPen(QPen(QColor(0xd6, 0xb2, 0x68, 120), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(seat);
}

void PaintTabsAndPage(QPainter& p)
{
    // The band behind the four tabs, framed by thin gold lines.
    const QRectF band(690, 242, 670, 62);
    PaintTabBand(p, band);
    p.setPen(QPen(QColor(0xd6, 0xb2, 0x68, 150), 1));
    p.drawLine(QPointF(690, 241.5), QPointF(1360, 241.5));

    // The frame of the web page: a recessed dark well with a gold edge just outside the page.
    p.fillRect(kWebFrame, QColor(0x06, 0x05, 0x0b));
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(kWebFrame.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(QColor(0xd6, 0xb2, 0x68, 90), 1));
    p.drawRect(kWebFrame.adjusted(2.5, 2.5, -2.5, -2.5));
    // Until the page is there: a quiet mark in the middle.
    p.setFont(SerifFont(20, QFont::Normal));
    p.setPen(QColor(0x3a, 0x32, 0x52));
    p.drawText(kWebFrame, Qt::AlignCenter, QStringLiteral("正在连接星界……"));
}

void PaintFooter(QPainter& p)
{
    p.setFont(SansFont(12));
    p.setPen(QColor(0x86, 0x7a, 0x62));
    p.drawText(QRectF(700, 656, 672, 18), Qt::AlignCenter,
               QStringLiteral("抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。"));
    p.drawText(QRectF(700, 674, 672, 18), Qt::AlignCenter,
               QStringLiteral("适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。"));
}

} // namespace

QImage DrawMainPicture()
{
    QImage image = Canvas(kWidth, kHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QPointF rockBase(360, 706);
    // A wide, faint aura behind the portal: the soft outer edge of the illustration.
    QRadialGradient aura(kPortalCentre, kRingOuter + 90);
    aura.setColorAt(0.70, QColor(0x4c, 0x60, 0xe8, 70));
    aura.setColorAt(1.0, QColor(0x4c, 0x60, 0xe8, 0));
    QPainterPath auraShape = Circle(kPortalCentre, kRingOuter + 90).subtracted(Circle(kPortalCentre, kRingInner));
    p.fillPath(auraShape, aura);

    PaintVortex(p);
    PaintRing(p);
    CutRingGap(p);
    PaintSparks(p);
    PaintMist(p, rockBase);
    PaintRock(p, rockBase);
    PaintMage(p, rockBase + QPointF(-10, -20));

    PaintPanel(p);
    PaintLogo(p);
    PaintHeader(p);
    PaintTabsAndPage(p);
    PaintFooter(p);
    p.end();
    return image;
}
