#pragma once

#include <QImage>
#include <QRegion>

// Window shapes of the skin windows, computed from pictures. A top-level window's mask is its shape on
// the window system: pixels outside it are neither drawn nor hit by the pointer, which then reaches
// whatever lies below.

// The pixels of the picture whose alpha is not 0.
QRegion OpaqueRegion(const QImage& image);
// The pixels of the picture whose colour is not the key colour (alpha ignored).
QRegion NonKeyRegion(const QImage& image, QRgb key);

// The picture as a desktop without a compositor can show it: each pixel whose alpha reaches threshold
// becomes opaque in its own colour, every other pixel fully transparent (a hole). Hard edges instead of
// soft ones blended into black.
QImage AlphaCut(const QImage& image, int threshold);

// The mask that lets a window keep region as its shape. An empty region would clear a window's mask,
// which makes every pixel belong to it; a window without any pixel of its own gets a one-pixel shape
// outside itself instead.
QRegion WindowMask(const QRegion& region);
