#include "LoadImageFromResource.h"

#include <future>
#include <map>
#include <mutex>
#include <utility>

#include <QDir>
#include <QPixmap>
#include <QResource>

#include "platform/MappedPages.h"

// The images are compiled into a static library; nothing else refers to them, so the linker would drop
// them unless something calls their initialiser. (Outside any namespace: the initialiser's declaration
// lands in the enclosing one.)
static void EnsureSkinResources()
{
    static const bool bLoaded = [] {
        Q_INIT_RESOURCE(skin);
        return true;
    }();
    (void)bLoaded;
}

namespace {

QString ResourcePath(quint16 resourceId, const QString& module)
{
    const QString folder = module.isEmpty() ? kDefaultResourceModule : module;
    return QDir(folder).filePath(QString::number(resourceId) + QStringLiteral(".png"));
}

// A picture compiled into the program is read in place, from the program's read-only data; a large one
// (the skin's 600 KB) would stay resident after its only read. Decoding again reads it again.
constexpr qint64 kReleaseAfterDecodeBytes = 64 * 1024;

void ReleaseCompiledBytes(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.size() >= kReleaseAfterDecodeBytes) {
        platform::ReleaseReadOnlyPages(resource.data(), static_cast<std::size_t>(resource.size()));
    }
}

QImage DecodeImage(quint16 resourceId, const QString& type, const QString& module)
{
    const QString path = ResourcePath(resourceId, module);
    QImage image(path);
    if (path.startsWith(QLatin1Char(':'))) {
        ReleaseCompiledBytes(path);
    }
    if (image.isNull()) {
        return QImage();
    }
    // Converted in place: a copy of the skin would cost 4.6 MB and 10 ms more at every start.
    const bool bBitmap = type.compare(kResourceTypeBitmap, Qt::CaseInsensitive) == 0;
    image.convertTo(bBitmap ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    return image;
}

// Pictures being decoded ahead, by number and type; each is taken out by the load that uses it.
std::mutex g_preloadMutex;
std::map<std::pair<quint16, QString>, std::future<QImage>> g_preloads;

std::future<QImage> TakePreload(quint16 resourceId, const QString& type)
{
    std::lock_guard<std::mutex> lock(g_preloadMutex);
    const auto it = g_preloads.find({resourceId, type});
    if (it == g_preloads.end()) {
        return std::future<QImage>();
    }
    std::future<QImage> preload = std::move(it->second);
    g_preloads.erase(it);
    return preload;
}

} // namespace

void PreloadImageFromResource(quint16 resourceId, const QString& type)
{
    EnsureSkinResources();
    std::lock_guard<std::mutex> lock(g_preloadMutex);
    g_preloads[{resourceId, type}] =
        std::async(std::launch::async, [resourceId, type] { return DecodeImage(resourceId, type, QString()); });
}

QImage LoadImageFromResource(quint16 resourceId, const QString& type, const QString& module)
{
    EnsureSkinResources();
    if (module.isEmpty()) {
        std::future<QImage> preload = TakePreload(resourceId, type);
        if (preload.valid()) {
            return preload.get();
        }
    }
    return DecodeImage(resourceId, type, module);
}

QCursor LoadCursorFromResource(quint16 resourceId, const QString& module)
{
    const QImage image = LoadImageFromResource(resourceId, kResourceTypePng, module);
    if (image.isNull()) {
        return QCursor(Qt::ArrowCursor);
    }
    return QCursor(QPixmap::fromImage(image), 0, 0);
}

QIcon LoadIconFromResource(quint16 resourceId, const QString& module)
{
    const QImage image = LoadImageFromResource(resourceId, kResourceTypePng, module);
    if (image.isNull()) {
        return QIcon();
    }
    return QIcon(QPixmap::fromImage(image));
}
