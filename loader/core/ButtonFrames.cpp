/*
 * Cuts a button strip into equal frames: FrameSizeOf gives one frame's size and FrameSourceRect
 * shifts it by face times that width.
 */
#include "ButtonFrames.h"

FrameSize FrameSizeOf(unsigned imageWidth, unsigned imageHeight, unsigned frameCount)
{
    if (frameCount == 0) {
        return FrameSize{0, imageHeight};
    }
    return FrameSize{imageWidth / frameCount, imageHeight};
}

SkinRect FrameSourceRect(unsigned face, unsigned imageWidth, unsigned imageHeight, unsigned frameCount)
{
    const FrameSize frame = FrameSizeOf(imageWidth, imageHeight, frameCount);
    // Face 2 of a 90-pixel strip of 3 spans 60 to 90.
    const int left = static_cast<int>(face * frame.width);
    return SkinRect{left, 0, left + static_cast<int>(frame.width), static_cast<int>(frame.height)};
}
