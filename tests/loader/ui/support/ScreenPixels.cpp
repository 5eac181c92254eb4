#include "ScreenPixels.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <cstdlib>

namespace screenpixels {

QImage GrabScreen()
{
    const QByteArray screenDisplay = qgetenv("ZQ_SCREEN_DISPLAY");
    const bool bOwnDisplay = QGuiApplication::platformName() == QStringLiteral("xcb") &&
                             (screenDisplay.isEmpty() || screenDisplay == qgetenv("DISPLAY"));
    if (bOwnDisplay) {
        QScreen* pScreen = QGuiApplication::primaryScreen();
        return pScreen != nullptr ? pScreen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32)
                                  : QImage();
    }
    if (screenDisplay.isEmpty()) {
        return QImage();
    }
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-display"), QString::fromLocal8Bit(screenDisplay),
                                            QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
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
    const qreal ratio = own.width() / static_cast<qreal>(std::max(1, pWidget->width()));
    // A grid of candidate points, inset from the edges.
    const int steps = 8;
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
        if (screen.rect().contains(probe.global) && SameColour(screen.pixel(probe.global), probe.colour, tolerance)) {
            ++matching;
        }
    }
    return matching;
}

void SaveShot(const QImage& screen, const char* name)
{
    const QString folder = qEnvironmentVariable("ZQ_SHOT_DIR");
    if (folder.isEmpty() || screen.isNull()) {
        return;
    }
    QDir().mkpath(folder);
    screen.save(folder + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".png"));
}

} // namespace screenpixels
