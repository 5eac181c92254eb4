// Idle: what the service costs while no client is connected and a launcher runs, beside what a full walk
// of /proc on every tick alone would cost (the naive way to watch for the launcher).

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "HelperInstallation.h"
#include "ProcessStats.h"
#include "Report.h"
#include "platform/Process.h"

using namespace bench;

namespace {

constexpr auto kSettle = std::chrono::seconds(1);
constexpr auto kWindow = std::chrono::seconds(10);
constexpr double kTicksPerSecond = 20.0;
constexpr int kLookups = 400;

// Percent of one core that a lookup costs when it runs on every tick.
template <typename Lookup> double percentPerTick(Lookup lookup)
{
    const double dStart = ProcessStats::threadCpuSeconds();
    for (int i = 0; i < kLookups; ++i) {
        lookup();
    }
    const double dPerLookup = (ProcessStats::threadCpuSeconds() - dStart) / kLookups;
    return 100.0 * dPerLookup * kTicksPerSecond;
}

void run(Report& report)
{
    HelperInstallation installation;
    installation.start();
    std::this_thread::sleep_for(kSettle);
    const pid_t pid = installation.helperPid();
    const double dStart = ProcessStats::cpuSeconds(pid);
    const double dRunStart = ProcessStats::runSeconds(pid);
    std::this_thread::sleep_for(kWindow);
    const double dSeconds = std::chrono::duration<double>(kWindow).count();
    const double dPercent = 100.0 * (ProcessStats::cpuSeconds(pid) - dStart) / dSeconds;
    const double dRunPercent = 100.0 * (ProcessStats::runSeconds(pid) - dRunStart) / dSeconds;

    // The references, measured here with the same process functions the service uses.
    const pid_t loader = platform::FindProcessByName(platform::kLoaderImage);
    if (loader == 0) {
        throw std::runtime_error("the launcher stand-in is not running");
    }
    const double dFullWalk = percentPerTick([] { platform::FindProcessByName(platform::kLoaderImage); });
    const double dRecheck = percentPerTick([loader] { platform::IsProcessNamed(loader, platform::kLoaderImage); });

    char szNote[160];
    std::snprintf(szNote, sizeof szNote, "utime+stime over %lld s; ratio %.2f of a full /proc walk per tick",
                  static_cast<long long>(kWindow.count()), dFullWalk > 0 ? dPercent / dFullWalk : 0.0);
    report.atMost("idle CPU", dPercent, 0.5, "% of core", szNote);
    report.figure("idle CPU, scheduler's count", dRunPercent, "% of core", "same window, nanosecond resolution");
    report.figure("reference: /proc walk per tick", dFullWalk, "% of core", "peer, this process, same run");
    report.figure("reference: re-check of one process", dRecheck, "% of core", "per tick, this process");

    const int nStatus = installation.stop();
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 after the launcher ended (" + std::to_string(nStatus) + ")");
    }
}

} // namespace

int main()
{
    Report report("idle");
    try {
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
