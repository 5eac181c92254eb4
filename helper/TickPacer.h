#pragma once

#include <cstdint>

class Clock;

// Holds the service's ticks 50 ms apart. endTick() is called once at the end of every tick (main thread
// only). It measures the time since the previous tick's end, which includes that tick's sleep, and sleeps
// for what is left of the 50 ms. So each sleep is 50 ms minus this tick's work minus any oversleep of the
// previous sleep, and the period stays at 50 ms while a tick's work takes less than that.
class TickPacer
{
public:
    static constexpr uint32_t kTickMs = 50;

    explicit TickPacer(Clock& clock);

    // Takes the end-of-tick reading and sleeps when due. Returns the sleep requested (0: none).
    uint32_t endTick();

private:
    Clock& m_clock;
    bool m_bStarted = false;
    uint32_t m_nLastTick = 0; // the reading at the end of the previous tick
    uint32_t m_nSleepMs = 0;  // the sleep requested at the end of the previous tick; 0 after a tick without
};
