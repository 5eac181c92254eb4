/*
 * Clock over the system wall clock, with a sleep that blocks the calling thread.
 */
#include "SystemClock.h"

#include <chrono>
#include <thread>

uint32_t SystemClock::nowMs()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    // Low 32 bits only: readings wrap about every 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(nMs));
}

void SystemClock::sleepMs(uint32_t nMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}
