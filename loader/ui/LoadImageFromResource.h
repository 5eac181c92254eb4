#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>

// The launcher's pictures are resources named by number ("132.png") in a resource folder, the module:
// the program's own compiled-in images (":/img") unless another folder is named. The type says how a
// picture is decoded: "PNG" keeps its per-pixel alpha, the bitmap type gives an opaque picture, as the
// 24-bit button strips are.
inline const QString kResourceTypePng = QStringLiteral("PNG");
inline const QString kResourceTypeBitmap = QStringLiteral("BITMAP");
inline const QString kDefaultResourceModule = QStringLiteral(":/img");

// The decoded picture (ARGB32 premultiplied for "PNG" and other types, RGB32 for bitmaps), or a null
// image of size 0 x 0 when the resource is missing or cannot be decoded. An empty module means the
// program's own images.
QImage LoadImageFromResource(quint16 resourceId, const QString& type, const QString& module = QString());

// Starts decoding a picture on a thread of its own, for a window built later: the next
// LoadImageFromResource of the same picture takes the result (waiting for it if need be) instead of
// decoding again, and the preloaded copy is not kept after that. Any thread may call either.
void PreloadImageFromResource(quint16 resourceId, const QString& type);

// A pointer picture; the hot spot of the launcher's pointers is their top-left pixel. A missing picture
// gives the ordinary arrow.
QCursor LoadCursorFromResource(quint16 resourceId, const QString& module = QString());

// A window or tray icon; a missing picture gives a null icon.
QIcon LoadIconFromResource(quint16 resourceId, const QString& module = QString());
