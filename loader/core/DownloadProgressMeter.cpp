/*
 * Turns raw transfer progress into the reports that are shown. Update normalizes the numbers and
 * throttles them against the last shown report and its time. It also derives speed from the bytes
 * received since then. FormatUpdateProgress renders a report as the bar's text.
 */
#include "DownloadProgressMeter.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Size(std::int64_t bytes)
{
    constexpr double kUnit = 1024.0;
    char text[32];
    // Below 1024 the count is printed whole, and KB has no decimals: 1600 bytes gives "2 KB".
    if (bytes < 1024) {
        std::snprintf(text, sizeof(text), "%lld B", static_cast<long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof(text), "%.0f KB", static_cast<double>(bytes) / kUnit);
    } else if (bytes < 1024LL * 1024 * 1024) {
        std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (kUnit * kUnit));
    } else {
        std::snprintf(text, sizeof(text), "%.1f GB", static_cast<double>(bytes) / (kUnit * kUnit * kUnit));
    }
    return text;
}

} // namespace

std::string FormatUpdateProgress(const UpdateProgress& progress)
{
    std::string text;
    if (progress.total > 0) {
        text = std::to_string(progress.percent) + "%  " + Size(progress.received) + " / " + Size(progress.total);
    } else {
        text = Size(progress.received);
    }
    // The speed appears once any byte has arrived, even while it is still 0 ("0 B/s").
    if (progress.bytesPerSecond > 0 || progress.received > 0) {
        text += "  " + Size(progress.bytesPerSecond) + "/s";
    }
    return text;
}

DownloadProgressMeter::DownloadProgressMeter(std::chrono::milliseconds interval) : m_interval(interval) {}

void DownloadProgressMeter::Restart()
{
    m_bStarted = false;
}

bool DownloadProgressMeter::Update(std::int64_t total, std::int64_t received, Clock::time_point now,
                                   UpdateProgress& shown)
{
    UpdateProgress next;
    // Negative inputs are clamped to 0.
    next.total = std::max<std::int64_t>(total, 0);
    next.received = std::max<std::int64_t>(received, 0);
    if (next.total > 0) {
        // Clamped because received may exceed total: 150 of 100 shows 100.
        next.percent = static_cast<int>(std::clamp<std::int64_t>(next.received * 100 / next.total, 0, 100));
    }

    if (!m_bStarted) {
        m_bStarted = true;
        m_lastTime = now;
        m_last = next;
        shown = next;
        return true;
    }
    const bool bChanged = next.received != m_last.received || next.total != m_last.total;
    // Completion is shown at once, whatever the interval, but only on the call that reaches it and
    // not on repeats.
    const bool bComplete = next.total > 0 && next.received == next.total && bChanged;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastTime);
    // With nothing changed, a due report is still made while the last speed was above 0, so a
    // stall shows speed 0 once and then stays quiet.
    const bool bDue = elapsed >= m_interval && (bChanged || m_last.bytesPerSecond > 0);
    if (!bComplete && !bDue) {
        return false;
    }
    if (elapsed.count() > 0) {
        // For example, 512000 more bytes over 500 ms gives 1024000 B/s.
        next.bytesPerSecond = std::max<std::int64_t>(next.received - m_last.received, 0) * 1000 / elapsed.count();
    } else {
        // Zero elapsed time keeps the last speed instead of dividing by zero.
        next.bytesPerSecond = m_last.bytesPerSecond;
    }
    m_lastTime = now;
    m_last = next;
    shown = next;
    return true;
}
