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

QString ResourcePath(quint16 resourceId, const QString& module)
{
    const QString folder = module.isEmpty() ? kDefaultResourceModule : module;
    return QDir(folder).filePath(QString::number(resourceId) + QStringLiteral(".png"));
}

} // namespace

QImage LoadImageFromResource(quint16 resourceId, const QString& type, const QString& module)
{
    EnsureSkinResources();
    QImage image(ResourcePath(resourceId, module));
    if (image.isNull()) {
        return QImage();
    }
    if (type.compare(kResourceTypeBitmap, Qt::CaseInsensitive) == 0) {
        return image.convertToFormat(QImage::Format_RGB32);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
