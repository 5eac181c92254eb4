#pragma once

#include <cstdint>

// The tick loop's view of time: a 32-bit millisecond clock and a relative sleep. The service uses
// SystemClock; tests drive the loop with a clock they advance themselves instead of sleeping.
// Readings are compared only by unsigned 32-bit difference, so a wrap of the counter is harmless.
class Clock
{
public:
    virtual ~Clock() = default;
    // The current reading in milliseconds, truncated to 32 bits.
    virtual uint32_t nowMs() = 0;
    // Blocks the calling thread for about nMs milliseconds.
    virtual void sleepMs(uint32_t nMs) = 0;
};
