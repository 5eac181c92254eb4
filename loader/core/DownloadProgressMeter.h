#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// What the update dialog's progress bar shows of the file being downloaded.
struct UpdateProgress
{
    int percent = 0;                 // 0-100; 0 while the size is unknown
    std::int64_t received = 0;       // bytes of this file so far
    std::int64_t total = 0;          // the file's size; 0 when the server gave none
    std::int64_t bytesPerSecond = 0; // over the time since the last report shown; 0 at a file's start
};

// The bar's text: "42%  1.3 MB / 3.1 MB  850 KB/s"; without a size "1.3 MB  850 KB/s"; sizes in steps of
// 1024, with one decimal from MB up. No speed is shown before one is known.
std::string FormatUpdateProgress(const UpdateProgress& progress);

// Decides which of the transfer's many progress calls reach the window: the first of each file, then at
// most one per interval while something changed (a stalled transfer shows its speed dropping to 0 once),
// and the file's completion. Time is given by the caller. One thread.
class DownloadProgressMeter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultInterval{250};

    explicit DownloadProgressMeter(std::chrono::milliseconds interval = kDefaultInterval);

    // A new file begins: its first call is shown.
    void Restart();
    // One progress call of the transfer; true, with what to show in shown, when it is to be shown.
    bool Update(std::int64_t total, std::int64_t received, Clock::time_point now, UpdateProgress& shown);

private:
    const std::chrono::milliseconds m_interval;
    bool m_bStarted = false;
    Clock::time_point m_lastTime;
    UpdateProgress m_last;
};
