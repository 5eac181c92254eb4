/*
 * Turns a time_t into calendar fields using an offset held in a lock-free atomic.
 * refreshLocalTimeOffset stores that offset outside the handler, and localCivilTime reads it and
 * passes it to the pure arithmetic of civilTime.
 */
#include "LocalClock.h"

#include <atomic>

namespace crash {

namespace {

std::atomic<long> g_offset{0};
static_assert(std::atomic<long>::is_always_lock_free, "read inside a signal handler");

// Rounds toward minus infinity for a positive divisor: seconds = -1 gives day -1, so civilTime
// gets ofDay 86399, which is 23:59:59 on the day before the epoch.
long long floorDivide(long long value, long long divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

} // namespace

void refreshLocalTimeOffset(time_t now)
{
    tm local{};
    // On failure the previous offset stays.
    if (::localtime_r(&now, &local) != nullptr) {
        g_offset.store(local.tm_gmtoff);
    }
}

long localTimeOffset()
{
    return g_offset.load();
}

CivilTime civilTime(time_t t, long offsetSeconds)
{
    const long long seconds = static_cast<long long>(t) + offsetSeconds;
    const long long days = floorDivide(seconds, 86400);
    const long long ofDay = seconds - days * 86400;
    CivilTime civil;
    civil.hour = static_cast<int>(ofDay / 3600);
    civil.minute = static_cast<int>(ofDay / 60 % 60);
    civil.second = static_cast<int>(ofDay % 60);
    // Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year eras from 0000-03-01 so that
    // the leap day ends each year.
    const long long z = days + 719468;
    const long long era = floorDivide(z, 146097);
    const long long dayOfEra = z - era * 146097;
    // Worked for day 0: z is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and
    // monthFromMarch 10, which gives January 1 of 369 + 1600 + 1 = 1970.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    civil.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    civil.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    civil.year = static_cast<int>(yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0));
    return civil;
}

CivilTime localCivilTime(time_t t)
{
    return civilTime(t, localTimeOffset());
}

} // namespace crash
