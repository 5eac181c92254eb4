#pragma once

#include "Clock.h"

// The wall clock in milliseconds (low 32 bits) and a real sleep. Being the wall clock, it may step
// backwards or forwards when the system time is set; the tick pacing copes with both (it just skips
// one sleep).
class SystemClock : public Clock
{
public:
    uint32_t nowMs() override;
    void sleepMs(uint32_t nMs) override;
};
