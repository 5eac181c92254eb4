#pragma once

#include <QImage>

// One function per picture of the launcher, each returning the finished picture at its listed size.
// Pictures the launcher decodes as 24-bit bitmaps come back opaque (RGB32).

QImage DrawMainPicture();                       // 132: 1447 x 806, the main window's skin
QImage DrawGameFrame();                         // 146: 594 x 523, the game window's frame
QImage DrawCaptionButton(int resourceId);       // 163, 164, 165, 171, 172, 185
QImage DrawCompanionButton(int resourceId);     // 166, 167, 176, 177, 178, 179
QImage DrawCursor();                            // 183: 36 x 36 pointer, hot spot at the top-left pixel
QImage DrawIcon(int resourceId, int size = 48); // 144 and 128: 48 x 48; the desktop icons at any size
