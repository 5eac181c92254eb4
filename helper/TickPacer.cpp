#include "TickPacer.h"

#include "Clock.h"

TickPacer::TickPacer(Clock& clock) : m_clock(clock) {}

uint32_t TickPacer::endTick()
{
    // The first tick's work happened before the clock started, so it counts as none: the first sleep is a
    // full tick.
    if (!m_bStarted) {
        m_nLastTick = m_clock.nowMs();
        m_bStarted = true;
    }
    const uint32_t nNow = m_clock.nowMs();
    // Unsigned difference: a clock that stepped backwards gives a huge value, which skips one sleep and
    // lets pacing start over from the next tick.
    const uint32_t nElapsed = nNow - m_nLastTick;
    m_nLastTick = nNow;

    // Widened so that the sum cannot wrap and turn an overrun into a sleep.
    if (uint64_t{nElapsed} >= uint64_t{m_nSleepMs} + kTickMs) {
        m_nSleepMs = 0;
        return 0;
    }
    m_nSleepMs = m_nSleepMs + kTickMs - nElapsed;
    m_clock.sleepMs(m_nSleepMs);
    return m_nSleepMs;
}
