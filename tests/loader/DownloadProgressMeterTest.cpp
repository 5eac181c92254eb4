/*
 * Tests FormatUpdateProgress and the throttling of DownloadProgressMeter with explicit time
 * points, so no real clock is read. Update takes the total, the bytes received so far and the
 * current time, fills an UpdateProgress, and returns whether that update should be shown. Restart
 * makes the next file's first call show again.
 */
#include "DownloadProgressMeter.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = DownloadProgressMeter::Clock;
using std::chrono::milliseconds;

// UpdateProgress is filled in the order percent, received, total, bytes per second.
struct FormatCase
{
    UpdateProgress progress;
    const char* text;
};

TEST(DownloadProgressMeterTest, TextShowsPercentBytesOfTotalAndSpeed)
{
    // For example, 1363149 bytes is about 1.3 MB and 870400 / 1024 gives 850 KB/s. An unknown
    // total of 0 drops the percent and the total. A zero speed is omitted when the total is known
    // but shown as "0 B/s" when it is not.
    const FormatCase cases[] = {
        {{0, 0, 3 * 1024 * 1024, 0}, "0%  0 B / 3.0 MB"},
        {{42, 1363149, 3245342, 870400}, "42%  1.3 MB / 3.1 MB  850 KB/s"},
        {{100, 512, 512, 2048}, "100%  512 B / 512 B  2 KB/s"},
        {{0, 1363149, 0, 870400}, "1.3 MB  850 KB/s"},
        {{0, 5368709120LL, 0, 0}, "5.0 GB  0 B/s"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FormatUpdateProgress(c.progress), c.text);
    }
}

TEST(DownloadProgressMeterTest, ShowsTheFirstCallThenAFewASecondAndTheEnd)
{
    // Shows at most one ordinary update per 250 ms.
    DownloadProgressMeter meter(milliseconds(250));
    const Clock::time_point start{};
    const std::int64_t total = 1000000;
    std::vector<UpdateProgress> shown;
    // The transfer calls every millisecond for a second, receiving 1000 bytes each time.
    for (int ms = 0; ms <= 1000; ++ms) {
        UpdateProgress progress;
        if (meter.Update(total, ms * 1000LL, start + milliseconds(ms), progress)) {
            shown.push_back(progress);
        }
    }
    // At 0, 250, 500, 750 and 1000 ms (the last one is also the end of the file).
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.front().percent, 0);
    EXPECT_EQ(shown.front().bytesPerSecond, 0);
    EXPECT_EQ(shown[1].received, 250000);
    EXPECT_EQ(shown[1].percent, 25);
    // 250000 bytes in 0.25 s gives 1000000 bytes per second.
    EXPECT_EQ(shown[1].bytesPerSecond, 1000000);
    EXPECT_EQ(shown.back().percent, 100);
    EXPECT_EQ(shown.back().total, total);
}

TEST(DownloadProgressMeterTest, TheEndOfAFileIsShownAtOnce)
{
    DownloadProgressMeter meter(milliseconds(250));
    const Clock::time_point start{};
    UpdateProgress progress;
    ASSERT_TRUE(meter.Update(100, 0, start, progress));
    // Only 10 ms after a shown call and not at the end, so it is held back.
    EXPECT_FALSE(meter.Update(100, 60, start + milliseconds(10), progress));
    ASSERT_TRUE(meter.Update(100, 100, start + milliseconds(20), progress));
    EXPECT_EQ(progress.percent, 100);
    // 100 bytes over the 20 ms since the call shown at 0 ms gives 5000 bytes per second.
    EXPECT_EQ(progress.bytesPerSecond, 5000);
    // The same end reported again is not shown again.
    EXPECT_FALSE(meter.Update(100, 100, start + milliseconds(30), progress));

    // The next file starts over: its first call is shown.
    meter.Restart();
    // After Restart, the first call of the new file is shown even though only 10 ms have passed.
    ASSERT_TRUE(meter.Update(50, 0, start + milliseconds(40), progress));
    EXPECT_EQ(progress.percent, 0);
    EXPECT_EQ(progress.total, 50);
}

TEST(DownloadProgressMeterTest, AStallShowsTheSpeedDroppingToZeroOnce)
{
    DownloadProgressMeter meter(milliseconds(250));
    const Clock::time_point start{};
    UpdateProgress progress;
    ASSERT_TRUE(meter.Update(1000, 0, start, progress));
    ASSERT_TRUE(meter.Update(1000, 500, start + milliseconds(500), progress));
    // 500 bytes over 500 ms gives 1000 bytes per second.
    EXPECT_EQ(progress.bytesPerSecond, 1000);
    // Nothing arrives any more; the transfer still calls about once a second.
    ASSERT_TRUE(meter.Update(1000, 500, start + milliseconds(1500), progress));
    EXPECT_EQ(progress.bytesPerSecond, 0);
    EXPECT_EQ(progress.percent, 50);
    // A second later nothing has changed, so the unchanged zero speed is not shown again.
    EXPECT_FALSE(meter.Update(1000, 500, start + milliseconds(2500), progress));
}

} // namespace
