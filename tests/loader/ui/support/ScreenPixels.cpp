/*
 * Reads back what the screen shows and compares it with widgets' own renderings. GrabScreen
 * returns a whole-screen RGB32 image. It uses Qt when the test's own X display is the screen, and
 * otherwise takes a screenshot of the root window of ZQ_SCREEN_DISPLAY. OpaqueProbes and Matching
 * check whether a widget is on top where Qt knows its place. LocateWindow searches the image for a
 * window whose place is not known. SaveShot keeps an image for a person to look at.
 */
#include "ScreenPixels.h"

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWebEngineView>

namespace screenpixels {

QImage GrabScreen()
{
    const QByteArray screenDisplay = qgetenv("ZQ_SCREEN_DISPLAY");
    // Qt can only grab its own display. That holds on xcb when ZQ_SCREEN_DISPLAY is unset or names
    // the same display as DISPLAY.
    const bool bOwnDisplay = QGuiApplication::platformName() == QStringLiteral("xcb") &&
                             (screenDisplay.isEmpty() || screenDisplay == qgetenv("DISPLAY"));
    if (bOwnDisplay) {
        QScreen* pScreen = QGuiApplication::primaryScreen();
        return pScreen != nullptr ? pScreen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }
    // Here the platform is not xcb and no other display is named, so there is nothing to read.
    if (screenDisplay.isEmpty()) {
        return QImage();
    }
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // A Wayland compositor draws the pointer into the picture: it goes to the screen's bottom right
        // corner first, where it hides a pixel or two, and the compositor draws a frame without it.
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(screenDisplay));
        xdotool.setProcessEnvironment(environment);
        // The sleep runs inside xdotool after the move, so waiting for xdotool to finish also
        // waits for the compositor to redraw. A failure of xdotool is ignored and the grab goes
        // ahead.
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("10000"), QStringLiteral("10000"),
                       QStringLiteral("sleep"), QStringLiteral("0.15")});
        xdotool.waitForFinished(10000);
    }
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-display"), QString::fromLocal8Bit(screenDisplay), QStringLiteral("-window"),
                  QStringLiteral("root"), QStringLiteral("png:-")});
    // Running past 30 s or exiting non-zero gives a null image. PNG data that does not decode
    // gives a null image too, since fromData then yields one.
    if (!import.waitForFinished(30000) || import.exitCode() != 0) {
        return QImage();
    }
    return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

bool SameColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::vector<Probe> OpaqueProbes(QWidget* pWidget, int count)
{
    std::vector<Probe> probes;
    const QImage own = pWidget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (own.isNull()) {
        return probes;
    }
    // This is the ratio of device pixels to logical ones. A widget 200 wide grabbed as 400 pixels
    // gives 2, so the point at logical x 25 is read from pixel 50.
    const qreal ratio = own.width() / static_cast<qreal>(std::max(1, pWidget->width()));
    // A grid of candidate points, inset from the edges.
    const int steps = 8;
    // Points lie at i/8 of the width and j/8 of the height, for i and j from 1 to 7, taken row by
    // row. That gives 49 at most, and taking stops once count is reached. Translucent points are
    // skipped, so fewer than count may come back.
    for (int j = 1; j < steps && static_cast<int>(probes.size()) < count; ++j) {
        for (int i = 1; i < steps && static_cast<int>(probes.size()) < count; ++i) {
            const QPoint local(pWidget->width() * i / steps, pWidget->height() * j / steps);
            const QRgb pixel = own.pixel(static_cast<int>(local.x() * ratio), static_cast<int>(local.y() * ratio));
            if (qAlpha(pixel) == 255) {
                probes.push_back(Probe{pWidget->mapToGlobal(local), pixel});
            }
        }
    }
    return probes;
}

int Matching(const QImage& screen, const std::vector<Probe>& probes, int tolerance)
{
    int matching = 0;
    for (const Probe& probe : probes) {
        // A probe outside the image counts as not shown and is never read.
        if (screen.rect().contains(probe.global) && SameColour(screen.pixel(probe.global), probe.colour, tolerance)) {
            ++matching;
        }
    }
    return matching;
}

std::optional<QPoint> LocateWindow(const QImage& screen, QWidget* pWindow)
{
    const QImage own = pWindow->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Only a grab at one pixel per logical unit can be laid on the screen pixel for pixel, so any
    // other size gives up.
    if (own.isNull() || screen.isNull() || own.size() != pWindow->size()) {
        return std::nullopt;
    }
    // Without a mask, the whole rectangle counts as the window's shape.
    const QRegion shape = pWindow->mask().isEmpty() ? QRegion(pWindow->rect()) : pWindow->mask();
    QRegion leftOut;
    for (const QWebEngineView* pView : pWindow->findChildren<QWebEngineView*>()) {
        leftOut += QRect(pView->mapTo(pWindow, QPoint(0, 0)), pView->size());
    }
    // Opaque pixels of the window's shape on a grid, then at most 64 of them spread over it.
    std::vector<Probe> candidates;
    for (int y = 1; y < own.height(); y += 8) {
        for (int x = 1; x < own.width(); x += 8) {
            const QPoint local(x, y);
            if (qAlpha(own.pixel(local)) == 255 && shape.contains(local) && !leftOut.contains(local)) {
                candidates.push_back(Probe{local, own.pixel(local)});
            }
        }
    }
    // With fewer than 16 candidates no search is made.
    if (candidates.size() < 16) {
        return std::nullopt;
    }
    std::vector<Probe> pattern;
    // Every stride-th candidate is kept. For example, 300 candidates give stride 4 and a pattern
    // of 75 probes, of which 75/10 = 7 may miss.
    const std::size_t stride = std::max<std::size_t>(1, candidates.size() / 64);
    for (std::size_t i = 0; i < candidates.size(); i += stride) {
        pattern.push_back(candidates[i]);
    }
    // A few may be hidden under the pointer that the compositor draws into the picture.
    const std::size_t allowedMisses = pattern.size() / 10;
    // The scan runs row by row from the top left and returns the first origin that fits, so of two
    // fitting places the upper one wins. The first probe is the anchor: only a pixel within 4 of
    // its colour starts a full check.
    for (int y = 0; y < screen.height(); ++y) {
        // Reading the scan line as QRgb assumes 32-bit pixels, as GrabScreen's RGB32 images have.
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (!SameColour(line[x], pattern.front().colour, 4)) {
                continue;
            }
            // This is where the window's top-left corner would be if the anchor sits on this
            // pixel. Pattern points that would fall off the screen count as misses.
            const QPoint origin = QPoint(x, y) - pattern.front().global;
            std::size_t misses = 0;
            for (const Probe& probe : pattern) {
                const QPoint at = origin + probe.global;
                if (!screen.rect().contains(at) || !SameColour(screen.pixel(at), probe.colour, 4)) {
                    // Checking stops once the limit is passed, since this origin cannot fit any
                    // more.
                    if (++misses > allowedMisses) {
                        break;
                    }
                }
            }
            if (misses <= allowedMisses) {
                return origin;
            }
        }
    }
    return std::nullopt;
}

void SaveShot(const QImage& screen, const char* name)
{
    const QString folder = qEnvironmentVariable("ZQ_SHOT_DIR");
    if (folder.isEmpty() || screen.isNull()) {
        return;
    }
    // mkpath creates missing parent folders too. A failed save is not reported.
    QDir().mkpath(folder);
    screen.save(folder + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".png"));
}

} // namespace screenpixels
