#pragma once

#include <cstdint>
#include <vector>

#include "Clock.h"

namespace testsupport {

// A clock that moves only when told: work(ms) advances it as a tick's work would, and every sleep is
// recorded and advances it by the sleep plus a chosen oversleep.
class FakeClock : public Clock
{
public:
    explicit FakeClock(uint32_t nStartMs = 1000) : m_nNow(nStartMs) {}

    uint32_t nowMs() override { return m_nNow; }
    void sleepMs(uint32_t ms) override
    {
        m_vecSleeps.push_back(ms);
        m_nNow += ms + m_nOversleepMs;
    }

    void work(uint32_t ms) { m_nNow += ms; }
    void setNow(uint32_t ms) { m_nNow = ms; }
    void setOversleep(uint32_t ms) { m_nOversleepMs = ms; }
    const std::vector<uint32_t>& sleeps() const { return m_vecSleeps; }

private:
    uint32_t m_nNow;
    uint32_t m_nOversleepMs = 0;
    std::vector<uint32_t> m_vecSleeps;
};

} // namespace testsupport
