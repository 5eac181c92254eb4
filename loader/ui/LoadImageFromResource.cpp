#include "LoadImageFromResource.h"

#include <QDir>
#include <QPixmap>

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

QString ResourcePath(quint16 nResourceId, const QString& strModule)
{
    const QString module = strModule.isEmpty() ? kDefaultResourceModule : strModule;
    return QDir(module).filePath(QString::number(nResourceId) + QStringLiteral(".png"));
}

} // namespace

QImage LoadImageFromResource(quint16 nResourceId, const QString& strType, const QString& strModule)
{
    EnsureSkinResources();
    QImage image(ResourcePath(nResourceId, strModule));
    if (image.isNull()) {
        return QImage();
    }
    if (strType.compare(kResourceTypeBitmap, Qt::CaseInsensitive) == 0) {
        return image.convertToFormat(QImage::Format_RGB32);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCursor LoadCursorFromResource(quint16 nResourceId, const QString& strModule)
{
    const QImage image = LoadImageFromResource(nResourceId, kResourceTypePng, strModule);
    if (image.isNull()) {
        return QCursor(Qt::ArrowCursor);
    }
    return QCursor(QPixmap::fromImage(image), 0, 0);
}

QIcon LoadIconFromResource(quint16 nResourceId, const QString& strModule)
{
    const QImage image = LoadImageFromResource(nResourceId, kResourceTypePng, strModule);
    if (image.isNull()) {
        return QIcon();
    }
    return QIcon(QPixmap::fromImage(image));
}
