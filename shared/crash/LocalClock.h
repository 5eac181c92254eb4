#pragma once

#include <ctime>

namespace crash {

// The calendar date and time of day of a moment, as the report and the dump's name show it.
struct CivilTime
{
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// The crash handler may not read the time zone (localtime_r takes the C library's lock and may load the
// zone file), so the local time of a crash is the kernel's time plus an offset from UTC read beforehand:
// at installation, and again by the re-check at most once a minute. A change of the offset (daylight
// saving time, a new zone) therefore shows in reports from at most a minute after it, in programs that
// re-check; before the first refresh the offset is 0 (UTC).

// Reads the local offset from UTC at now (localtime_r; not in a signal handler) and keeps it.
void refreshLocalTimeOffset(time_t now);
// The kept offset in seconds east of UTC. Async-signal-safe.
long localTimeOffset();
// The calendar fields of t shifted by offsetSeconds: pure arithmetic, async-signal-safe, valid for any
// time_t whose year fits in an int.
CivilTime civilTime(time_t t, long offsetSeconds);
// civilTime with the kept offset. Async-signal-safe.
CivilTime localCivilTime(time_t t);

} // namespace crash
