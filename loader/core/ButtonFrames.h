#pragma once

#include "SkinGeometry.h"

// The picture convention of the skinned buttons: one image holds the faces side by side, all of equal
// width. Frame 0 is the resting face, 1 the face under the pointer, 2 the pressed face and 3, where a
// strip has it, the disabled face.
enum ButtonFace : unsigned
{
    kFaceNormal = 0,
    kFaceHover = 1,
    kFacePressed = 2,
    kFaceDisabled = 3,
};

struct FrameSize
{
    unsigned width = 0;
    unsigned height = 0;
};

// Frame width = image width / frame count (integer division, so the last columns of a strip whose width
// is not a multiple of the count are never shown); frame height = image height. A frame count of 0 gives
// a frame of width 0 instead of dividing by zero.
FrameSize FrameSizeOf(unsigned imageWidth, unsigned imageHeight, unsigned frameCount);

// The rectangle of frame `face` within the strip.
SkinRect FrameSourceRect(unsigned face, unsigned imageWidth, unsigned imageHeight, unsigned frameCount);
