// The launcher's start-up and memory: the built loader started in a temporary installation folder against
// the demo site, beside a minimal Qt program that shows the same start page in a QWebEngineView of the same
// size at the same place on the screen (bench_launcher_peer). Both are timed the same way, from outside,
// by reading the screen: from the start of the program to its window's picture on the screen, and to the
// start page painted in it. Once the page is painted and 2 s have passed, the memory of each program with
// its web-engine processes is read from /proc. Needs a desktop (scripts/with-desktop.sh).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DelayingProxy.h"
#include "DemoSite.h"
#include "HelperInstallation.h"
#include "LauncherInstallation.h"
#include "Pattern.h"
#include "ProcessTree.h"
#include "Report.h"
#include "ScreenProbe.h"
#include "TempFolder.h"

using namespace bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Rounds per series of each program. At the loads this machine sees, single rounds of the same code move by
// half their length; ZQ_BENCH_LAUNCHER_ROUNDS sets another count.
constexpr int kDefaultRounds = 9;
constexpr auto kPollInterval = std::chrono::milliseconds(3);
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kSettle = std::chrono::seconds(2);
// After the last process of a round has ended, the compositor repaints the desktop where the window was.
constexpr auto kDesktopClearTimeout = std::chrono::seconds(5);
constexpr int kEngineEndMs = 10000;
// A site across the network: 25 ms each way, a 50 ms round trip.
constexpr std::chrono::milliseconds kOneWayDelay{25};

// The start page's place in the launcher's window: the layout's dialog units 468,189,426,207 at 6 x 13
// pixels per 4 x 8 units. The peer's window is put at that place on the screen, at that size.
constexpr ScreenRect kPageInWindow{702, 307, 639, 336};

// Pixels of the start page, relative to the page, in the background colours of its two columns: the news
// column's gradient where it starts, and the empty foot of the side column. They appear with the page's
// first paint. (The body's own #0d1420 never shows: the two columns cover it.)
struct PagePoint
{
    int x;
    int y;
    uint32_t nColour;
};
constexpr PagePoint kPagePoints[] = {{1, 1, 0x14233a}, {439, 328, 0x101a2a}, {630, 328, 0x101a2a}};
// The body's background: the engine may paint it alone first, a few frames before the columns.
constexpr uint32_t kPageBackground = 0x0d1420;
constexpr int kPageTolerance = 3;

// Rows sampled across a window; a window pixel counts as painted once it differs from the empty desktop
// by more than kPaintedDistance in a colour, and the window once kPaintedShare of its pixels are.
constexpr int kSampleRows = 12;
constexpr int kPaintedDistance = 24;
constexpr double kPaintedShare = 0.9;

const char* const kEngineProcess = "QtWebEngineProc"; // QtWebEngineProcess, cut to the 15 characters of comm

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double mebibytes(uint64_t nBytes)
{
    return static_cast<double>(nBytes) / (1024.0 * 1024.0);
}

// Sampled pixels of a window's rectangle: kSampleRows rows across it, without the pixels of an excluded
// rectangle (the launcher's page, which is timed on its own). Only the pixels that the finished window
// paints count: a translucent skin lets the desktop through elsewhere.
class WindowPixels
{
public:
    WindowPixels(const ScreenRect& rect, const std::optional<ScreenRect>& optExclude) : m_rect(rect)
    {
        for (int i = 0; i < kSampleRows; ++i) {
            m_vecRows.push_back(rect.y + (2 * i + 1) * rect.height / (2 * kSampleRows));
        }
        for (const int nY : m_vecRows) {
            for (int nX = rect.x; nX < rect.x + rect.width; ++nX) {
                m_vecIncluded.push_back(!optExclude || !optExclude->contains(nX, nY));
            }
        }
    }

    std::vector<uint32_t> capture(ScreenProbe& probe) const
    {
        std::vector<uint32_t> vecPixels;
        for (const int nY : m_vecRows) {
            const std::vector<uint32_t> vecRow = probe.row(m_rect.x, nY, m_rect.width);
            vecPixels.insert(vecPixels.end(), vecRow.begin(), vecRow.end());
        }
        return vecPixels;
    }

    // The window's pixels: those of its finished picture that differ from the empty desktop.
    void learn(const std::vector<uint32_t>& vecDesktop, const std::vector<uint32_t>& vecFinished)
    {
        m_vecFinished = vecFinished;
        m_vecCounted.assign(vecFinished.size(), false);
        m_nCounted = 0;
        for (std::size_t i = 0; i < vecFinished.size(); ++i) {
            if (m_vecIncluded[i] && colourDistance(vecFinished[i], vecDesktop[i]) > kPaintedDistance) {
                m_vecCounted[i] = true;
                ++m_nCounted;
            }
        }
        if (m_nCounted < 1000) {
            throw std::runtime_error("the finished window hardly differs from the desktop (" +
                                     std::to_string(m_nCounted) + " sampled pixels)");
        }
    }

    // The share of the window's pixels that no longer show the desktop.
    double paintedShare(const std::vector<uint32_t>& vecNow, const std::vector<uint32_t>& vecDesktop) const
    {
        return share([&](std::size_t i) { return colourDistance(vecNow[i], vecDesktop[i]) > kPaintedDistance; });
    }
    // The share of the window's pixels that show the finished picture.
    double finishedShare(const std::vector<uint32_t>& vecNow) const
    {
        return share([&](std::size_t i) { return colourDistance(vecNow[i], m_vecFinished[i]) <= kPaintedDistance; });
    }

private:
    double share(const std::function<bool(std::size_t)>& fnMatches) const
    {
        int nMatching = 0;
        for (std::size_t i = 0; i < m_vecCounted.size(); ++i) {
            if (m_vecCounted[i] && fnMatches(i)) {
                ++nMatching;
            }
        }
        return m_nCounted > 0 ? static_cast<double>(nMatching) / m_nCounted : 0;
    }

    ScreenRect m_rect;
    std::vector<int> m_vecRows;
    std::vector<bool> m_vecIncluded;
    std::vector<bool> m_vecCounted;
    std::vector<uint32_t> m_vecFinished;
    int m_nCounted = 0;
};

// A page point counts as white from this value up in each colour: the web view's default background.
constexpr uint32_t kWhiteFloor = 0xe8;

enum class PageState
{
    None,       // something else: the desktop, or what the view shows before the page
    White,      // every point is white: the web view's default background, flashing before the page
    Background, // every point shows the page's body background or its column's colour
    Painted,    // every point shows its column's colour
};

PageState pageState(ScreenProbe& probe, const ScreenRect& page)
{
    PageState state = PageState::Painted;
    bool bWhite = true;
    for (const PagePoint& point : kPagePoints) {
        const uint32_t nPixel = probe.pixel(page.x + point.x, page.y + point.y);
        bWhite = bWhite && ((nPixel >> 16) & 0xff) >= kWhiteFloor && ((nPixel >> 8) & 0xff) >= kWhiteFloor &&
                 (nPixel & 0xff) >= kWhiteFloor;
        if (colourDistance(nPixel, point.nColour) <= kPageTolerance) {
            continue;
        }
        if (colourDistance(nPixel, kPageBackground) > kPageTolerance) {
            state = PageState::None;
        } else if (state != PageState::None) {
            state = PageState::Background;
        }
    }
    return bWhite ? PageState::White : state;
}

// The share of two captures of the same rows whose pixels are alike.
double alikeShare(const std::vector<uint32_t>& vecA, const std::vector<uint32_t>& vecB)
{
    std::size_t nAlike = 0;
    for (std::size_t i = 0; i < vecA.size() && i < vecB.size(); ++i) {
        nAlike += colourDistance(vecA[i], vecB[i]) <= kPageTolerance ? 1 : 0;
    }
    return vecA.empty() ? 0 : static_cast<double>(nAlike) / static_cast<double>(vecA.size());
}

// A program under test, as the rounds drive it.
class Program
{
public:
    virtual ~Program() = default;
    virtual std::string name() const = 0;
    // What must be ready before the clock starts (a fresh installation folder).
    virtual void prepare() {}
    virtual void start() = 0;
    virtual pid_t pid() const = 0;
    virtual bool running() = 0;
    virtual void stop() = 0;
    virtual std::string output() const = 0;
    // A resource helper the program started, or 0.
    virtual pid_t helperPid() const { return 0; }
};

class LauncherProgram : public Program
{
public:
    // With bFreshEachStart every start is a player's first: a new installation folder, no web profile yet.
    LauncherProgram(std::string strSiteBase, bool bFreshEachStart)
        : m_strSiteBase(std::move(strSiteBase)), m_bFreshEachStart(bFreshEachStart)
    {
    }

    std::string name() const override { return m_bFreshEachStart ? "the launcher (first start)" : "the launcher"; }
    void prepare() override
    {
        if (!m_pInstallation || m_bFreshEachStart) {
            m_pInstallation.reset();
            m_pInstallation = std::make_unique<LauncherInstallation>(m_strSiteBase);
        }
    }
    void start() override { m_pInstallation->start(); }
    pid_t pid() const override { return m_pInstallation->launcherPid(); }
    bool running() override { return m_pInstallation->running(); }
    void stop() override
    {
        const LauncherInstallation::Stopped stopped = m_pInstallation->stop();
        if (stopped.nLauncherStatus != 0) {
            throw std::runtime_error("the launcher ended with status " + std::to_string(stopped.nLauncherStatus) +
                                     " after SIGTERM:\n" + output());
        }
        if (!stopped.bHelperStarted) {
            throw std::runtime_error("the launcher started no quorrel");
        }
        if (stopped.nHelperStatus < 0) {
            throw std::runtime_error("the launcher's quorrel did not end by itself after the launcher");
        }
        m_vecHelperEnd.push_back(stopped.dHelperEndSeconds);
        m_vecHelperStatus.push_back(stopped.nHelperStatus);
    }
    std::string output() const override { return m_pInstallation->output(); }
    pid_t helperPid() const override { return m_pInstallation->helperPid(); }

    const std::vector<double>& helperEnds() const { return m_vecHelperEnd; }
    const std::vector<int>& helperStatuses() const { return m_vecHelperStatus; }

private:
    std::string m_strSiteBase;
    bool m_bFreshEachStart;
    std::unique_ptr<LauncherInstallation> m_pInstallation;
    std::vector<double> m_vecHelperEnd;
    std::vector<int> m_vecHelperStatus;
};

class PeerProgram : public Program
{
public:
    PeerProgram(std::string strUrl, const ScreenRect& rect)
        : m_folder("zq-bench-peer"), m_strUrl(std::move(strUrl)), m_rect(rect)
    {
    }

    std::string name() const override { return "the peer"; }
    void start() override
    {
        m_pProcess = std::make_unique<ChildProcess>(
            std::vector<std::string>{programFolder() + "/bench_launcher_peer", m_strUrl, std::to_string(m_rect.x),
                                     std::to_string(m_rect.y), std::to_string(m_rect.width),
                                     std::to_string(m_rect.height)},
            m_folder.path(), m_folder.file("peer.out"));
    }
    pid_t pid() const override { return m_pProcess->pid(); }
    bool running() override { return m_pProcess && !m_pProcess->waitExit(0); }
    void stop() override
    {
        const std::vector<pid_t> vecEngine = ProcessTree::descendants(m_pProcess->pid());
        m_pProcess->signal(SIGTERM);
        const auto optStatus = m_pProcess->waitExit(kEngineEndMs);
        m_pProcess.reset();
        if (!ProcessTree::waitGone(vecEngine, kEngineEndMs)) {
            ProcessTree::killAll(vecEngine);
        }
        if (!optStatus) {
            throw std::runtime_error("the peer did not end after SIGTERM");
        }
    }
    std::string output() const override
    {
        std::ifstream file(m_folder.file("peer.out"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    TempFolder m_folder;
    std::string m_strUrl;
    ScreenRect m_rect;
    std::unique_ptr<ChildProcess> m_pProcess;
};

// What one round saw, in seconds from the program's start.
struct Round
{
    double dWindow = -1;    // the window's pixels no longer show the desktop
    double dFinished = -1;  // ... and show the window's finished picture
    double dPageFirst = -1; // the page's first paint: its body's background or its columns
    double dPage = -1;      // the page painted: its columns' colours are on the screen
    double dWhite = -1;     // the page's place first showed white, before the page
    std::vector<std::pair<double, std::string>> vecRequests; // the site's request lines, as they appeared
    uint64_t nTotalPss = 0;                                  // the program and its web-engine processes
    uint64_t nMainPss = 0;
    uint64_t nMainRss = 0;
    uint64_t nHelperPss = 0;
    int nEngineProcesses = 0;

    double requestTime(const std::string& strPath) const
    {
        for (const auto& [dTime, strLine] : vecRequests) {
            if (strLine.find(" GET " + strPath) != std::string::npos) {
                return dTime;
            }
        }
        return -1;
    }
};

// Where a program's window and page are on the screen and which pixels make its window. The launcher
// places its window itself: its first round finds it. Every first round learns the finished picture.
struct Target
{
    ScreenRect pageInWindow;
    bool bExcludePage = false; // the window's own pixels are those around the page
    std::optional<ScreenRect> optWindow;
    std::unique_ptr<WindowPixels> pPixels;
    std::vector<uint32_t> vecDesktop;      // the sampled rows on the empty desktop
    std::vector<uint32_t> vecFinishedPage; // the page's rows, finished
    bool bPlaced = false;                  // the window's place is known before the program starts
    bool bLearnt = false;

    ScreenRect page() const
    {
        return ScreenRect{optWindow->x + pageInWindow.x, optWindow->y + pageInWindow.y, pageInWindow.width,
                          pageInWindow.height};
    }

    // A window of the program that can be the one holding the page: large enough, and with the page on the
    // screen. The launcher's tray icon is a window of its own too, and may be mapped before the main window.
    bool canHoldPage(const ScreenRect& window, const ScreenProbe& probe) const
    {
        const int nRight = window.x + pageInWindow.x + pageInWindow.width;
        const int nBottom = window.y + pageInWindow.y + pageInWindow.height;
        return window.width >= pageInWindow.x + pageInWindow.width &&
               window.height >= pageInWindow.y + pageInWindow.height && window.x + pageInWindow.x >= 0 &&
               window.y + pageInWindow.y >= 0 && nRight <= probe.width() && nBottom <= probe.height();
    }
};

// Where the page was looked for and what was there, for a round that timed out.
std::string describePage(ScreenProbe& probe, const Target& target)
{
    if (!target.optWindow) {
        return "no window found";
    }
    const ScreenRect page = target.page();
    std::string strText = "page looked for at " + std::to_string(page.x) + "," + std::to_string(page.y) + ":";
    for (const PagePoint& point : kPagePoints) {
        char szPixel[32];
        std::snprintf(szPixel, sizeof szPixel, " #%06x", probe.pixel(page.x + point.x, page.y + point.y));
        strText += szPixel;
    }
    return strText;
}

class Rounds
{
public:
    Rounds(ScreenProbe& probe, DemoSite& site) : m_probe(probe), m_site(site) {}

    Round run(Program& program, Target& target);

private:
    void waitForDesktop(const Target& target);
    void collectRequests(Round& round, Clock::time_point start);
    void readMemory(Program& program, Round& round);

    ScreenProbe& m_probe;
    DemoSite& m_site;
};

void Rounds::collectRequests(Round& round, Clock::time_point start)
{
    const double dNow = secondsSince(start);
    for (std::string& strLine : m_site.newRequests()) {
        round.vecRequests.emplace_back(dNow, std::move(strLine));
    }
}

// With ZQ_BENCH_LAUNCHER_SMAPS naming a folder, each round leaves the program's /proc/PID/smaps there, for a
// look at its memory mapping by mapping.
void keepSmaps(const Program& program, pid_t pid)
{
    const char* szFolder = std::getenv("ZQ_BENCH_LAUNCHER_SMAPS");
    if (szFolder == nullptr || *szFolder == '\0') {
        return;
    }
    static int nKept = 0;
    std::string strName = program.name();
    std::replace_if(
        strName.begin(), strName.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
    const fs::path target = fs::path(szFolder) / (std::to_string(++nKept) + "-" + strName + ".smaps");
    // Read, not copied: files in /proc report a size of 0.
    std::ifstream source("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream(target) << source.rdbuf();
}

void Rounds::readMemory(Program& program, Round& round)
{
    const pid_t pid = program.pid();
    keepSmaps(program, pid);
    round.nMainPss = ProcessTree::pssBytes(pid);
    round.nMainRss = ProcessTree::rssBytes(pid);
    round.nTotalPss = round.nMainPss;
    for (const pid_t nChild : ProcessTree::descendants(pid)) {
        if (ProcessTree::name(nChild) == kEngineProcess) {
            round.nTotalPss += ProcessTree::pssBytes(nChild);
            ++round.nEngineProcesses;
        }
    }
    if (const pid_t nHelper = program.helperPid()) {
        round.nHelperPss = ProcessTree::pssBytes(nHelper);
    }
}

// The window of the last round may take a moment to leave the screen.
void Rounds::waitForDesktop(const Target& target)
{
    const auto deadline = Clock::now() + kDesktopClearTimeout;
    while (target.pPixels->paintedShare(target.pPixels->capture(m_probe), target.vecDesktop) > 0.01) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("the desktop did not clear after the last round (another window?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Round Rounds::run(Program& program, Target& target)
{
    Round round;
    if (target.bLearnt) {
        waitForDesktop(target);
    }
    program.prepare();
    m_site.newRequests();
    const auto start = Clock::now();
    program.start();
    while (round.dPage < 0 || (target.bLearnt && (round.dWindow < 0 || round.dFinished < 0))) {
        if (!program.running()) {
            throw std::runtime_error(program.name() + " ended during its start (is a test that stops processes " +
                                     "named loader running?):\n" + program.output());
        }
        if (Clock::now() - start > kStartTimeout) {
            throw std::runtime_error(program.name() + " did not paint its start page within " +
                                     std::to_string(kStartTimeout.count()) + " s (" + describePage(m_probe, target) +
                                     "):\n" + program.output());
        }
        if (!target.bPlaced) {
            // The launcher may show its windows before it moves them to their place: follow them.
            const std::optional<ScreenRect> optFound = m_probe.windowOf(program.pid());
            if (optFound && target.canHoldPage(*optFound, m_probe)) {
                target.optWindow = optFound;
            }
        }
        if (target.bLearnt && (round.dWindow < 0 || round.dFinished < 0)) {
            const std::vector<uint32_t> vecNow = target.pPixels->capture(m_probe);
            const double dNow = secondsSince(start);
            if (round.dWindow < 0 && target.pPixels->paintedShare(vecNow, target.vecDesktop) >= kPaintedShare) {
                round.dWindow = dNow;
            }
            if (round.dFinished < 0 && target.pPixels->finishedShare(vecNow) >= kPaintedShare) {
                round.dFinished = dNow;
            }
        }
        if (target.optWindow && round.dPage < 0) {
            const PageState state = pageState(m_probe, target.page());
            const double dNow = secondsSince(start);
            if (state == PageState::White && round.dWhite < 0 && round.dPageFirst < 0) {
                round.dWhite = dNow;
            }
            if ((state == PageState::Background || state == PageState::Painted) && round.dPageFirst < 0) {
                round.dPageFirst = dNow;
            }
            if (state == PageState::Painted) {
                round.dPage = dNow;
            }
        }
        collectRequests(round, start);
        std::this_thread::sleep_for(kPollInterval);
    }

    std::this_thread::sleep_for(kSettle);
    collectRequests(round, start);
    readMemory(program, round);
    std::vector<uint32_t> vecFinished;
    if (!target.bLearnt) {
        const std::optional<ScreenRect> optPlaced = m_probe.windowOf(program.pid());
        if (!optPlaced || optPlaced->x != target.optWindow->x || optPlaced->y != target.optWindow->y ||
            optPlaced->width != target.optWindow->width || optPlaced->height != target.optWindow->height) {
            throw std::runtime_error(program.name() + "'s window is not where it was asked to be");
        }
        target.pPixels = std::make_unique<WindowPixels>(
            *target.optWindow, target.bExcludePage ? std::optional<ScreenRect>(target.page()) : std::nullopt);
        vecFinished = target.pPixels->capture(m_probe);
        target.vecFinishedPage = WindowPixels(target.page(), std::nullopt).capture(m_probe);
    }
    program.stop();
    if (!target.bLearnt) {
        // The first round's window is gone: what is there now is the empty desktop.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        target.vecDesktop = target.pPixels->capture(m_probe);
        target.pPixels->learn(target.vecDesktop, vecFinished);
        target.bPlaced = true;
        target.bLearnt = true;
    }
    return round;
}

std::vector<double> pick(const std::vector<Round>& vecRounds, const std::function<double(const Round&)>& fnValue)
{
    std::vector<double> vecValues;
    for (const Round& round : vecRounds) {
        vecValues.push_back(fnValue(round));
    }
    return vecValues;
}

std::string ratioNote(double dLauncher, double dPeer, const std::vector<double>& vecRounds)
{
    return "ratio " + fixed(dLauncher / dPeer, 2) + " of the peer; median of the rounds: " + roundList(vecRounds);
}

int roundCount()
{
    const char* szRounds = std::getenv("ZQ_BENCH_LAUNCHER_ROUNDS");
    const int nRounds = szRounds != nullptr ? std::atoi(szRounds) : kDefaultRounds;
    return nRounds > 0 ? nRounds : kDefaultRounds;
}

// Each round's launcher time over the peer's time of the same round. The rounds alternate the programs, so
// the two times of a pair met about the same load; the median of the pairs follows a load that changes
// during the run less than the ratio of the two medians does.
std::vector<double> pairedRatios(const std::vector<double>& vecLauncher, const std::vector<double>& vecPeer)
{
    std::vector<double> vecRatios;
    for (std::size_t i = 0; i < vecLauncher.size() && i < vecPeer.size(); ++i) {
        if (vecLauncher[i] > 0 && vecPeer[i] > 0) {
            vecRatios.push_back(vecLauncher[i] / vecPeer[i]);
        }
    }
    return vecRatios;
}

// The spread of a set of ratios: its quartiles and its extremes.
std::string spreadNote(const std::vector<double>& vecRatios)
{
    return "quartiles " + fixed(percentile(vecRatios, 25), 2) + " to " + fixed(percentile(vecRatios, 75), 2) +
           ", range " + fixed(percentile(vecRatios, 0), 2) + " to " + fixed(percentile(vecRatios, 100), 2);
}

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string loadAverages()
{
    std::ifstream file("/proc/loadavg");
    std::string strOne, strFive, strFifteen;
    file >> strOne >> strFive >> strFifteen;
    return strOne + " " + strFive + " " + strFifteen;
}

void printLoad(Report& report, const std::string& strWhen)
{
    const std::string strLoads = loadAverages();
    report.figure("load average " + strWhen, std::atof(strLoads.c_str()), "",
                  "1, 5, 15 minutes: " + strLoads + " on " + std::to_string(std::thread::hardware_concurrency()) +
                      " CPUs");
}

// One kind of site: the launcher's rounds in a used installation folder, its first starts in fresh ones, and
// the peer's, alternating.
struct Series
{
    std::string strLabel; // printed before each figure: "loopback", "50 ms"
    std::vector<Round> vecLauncher;
    std::vector<Round> vecFresh;
    std::vector<Round> vecPeer;
};

// A launcher time against the peer's: at most kMaxStartRatio of it.
constexpr double kMaxStartRatio = 1.15;
// The launcher's own process against the peer's, in PSS: at most kMaxMemoryRatio of it.
constexpr double kMaxMemoryRatio = 1.15;

// The rounds whose page place showed white before the page, and when it first did.
std::string whiteNote(const std::vector<Round>& vecRounds)
{
    std::vector<double> vecWhite;
    for (const Round& round : vecRounds) {
        if (round.dWhite >= 0) {
            vecWhite.push_back(round.dWhite);
        }
    }
    return "of " + std::to_string(vecRounds.size()) + " rounds the page's place showed white before the page" +
           (vecWhite.empty() ? std::string() : "; at " + roundList(vecWhite));
}

double whiteRounds(const std::vector<Round>& vecRounds)
{
    return static_cast<double>(
        std::count_if(vecRounds.begin(), vecRounds.end(), [](const Round& round) { return round.dWhite >= 0; }));
}

void printWhiteFigures(Report& report, const Series& series)
{
    const std::string strLabel = series.strLabel + " ";
    report.figure(strLabel + "peer: white before the page", whiteRounds(series.vecPeer), "rounds",
                  whiteNote(series.vecPeer) + " (the web view's default background)");
    std::vector<Round> vecLauncher = series.vecLauncher;
    vecLauncher.insert(vecLauncher.end(), series.vecFresh.begin(), series.vecFresh.end());
    report.atMost(strLabel + "launcher: white before the page", whiteRounds(vecLauncher), 0, "rounds",
                  whiteNote(vecLauncher) + ", first starts included");
}

void printStartFigures(Report& report, const Series& series)
{
    const auto window = [](const Round& round) { return round.dWindow; };
    const auto finished = [](const Round& round) { return round.dFinished; };
    const auto pageFirst = [](const Round& round) { return round.dPageFirst; };
    const auto page = [](const Round& round) { return round.dPage; };
    const auto served = [](const std::string& strPath) {
        return [strPath](const Round& round) { return round.requestTime(strPath); };
    };
    const std::string strLabel = series.strLabel + " ";
    const std::vector<Round>& vecPeer = series.vecPeer;
    const std::vector<Round>& vecLauncher = series.vecLauncher;

    const double dPeerWindow = median(pick(vecPeer, window));
    const double dPeerPage = median(pick(vecPeer, page));
    const double dPeerServed = median(pick(vecPeer, served("/mini.html")));
    report.figure(strLabel + "peer: window painted", dPeerWindow, "s",
                  "peer, median of the rounds: " + roundList(pick(vecPeer, window)));
    report.figure(strLabel + "peer: start page served", dPeerServed, "s", "the site's answer to GET /mini.html");
    report.figure(strLabel + "peer: page first painted", median(pick(vecPeer, pageFirst)), "s",
                  "#0d1420 or the columns; rounds: " + roundList(pick(vecPeer, pageFirst)));
    report.figure(strLabel + "peer: start page painted", dPeerPage, "s",
                  "peer, median of the rounds: " + roundList(pick(vecPeer, page)));

    const double dWindow = median(pick(vecLauncher, window));
    const double dServed = median(pick(vecLauncher, served("/mini.html")));
    report.figure(strLabel + "launcher: window painted", dWindow, "s",
                  ratioNote(dWindow, dPeerWindow, pick(vecLauncher, window)));
    report.figure(strLabel + "launcher: skin finished", median(pick(vecLauncher, finished)), "s",
                  "its pixels show the finished skin; rounds: " + roundList(pick(vecLauncher, finished)));
    report.figure(strLabel + "launcher: platform file served", median(pick(vecLauncher, served("/api/demo.ini"))), "s",
                  "GET /api/demo.ini, the first request");
    report.figure(strLabel + "launcher: update.ini served", median(pick(vecLauncher, served("/update/update.ini"))),
                  "s", "the update check; no update due");
    report.figure(strLabel + "launcher: start page served", dServed, "s",
                  "GET /mini.html; ratio " + fixed(dServed / dPeerServed, 2) + " of the peer's");
    report.figure(strLabel + "launcher: page first painted", median(pick(vecLauncher, pageFirst)), "s",
                  "#0d1420 or the columns; rounds: " + roundList(pick(vecLauncher, pageFirst)));
    const double dPage = median(pick(vecLauncher, page));
    report.figure(strLabel + "launcher: start page painted", dPage, "s",
                  ratioNote(dPage, dPeerPage, pick(vecLauncher, page)));
    const std::vector<double> vecPaired = pairedRatios(pick(vecLauncher, page), pick(vecPeer, page));
    report.atMost(strLabel + "page painted: launcher/peer", median(vecPaired), kMaxStartRatio, "x",
                  "median of the rounds' ratios, " + spreadNote(vecPaired) + "; ratio of the medians " +
                      fixed(dPage / dPeerPage, 2) + " (" + fixed(dPage) + " / " + fixed(dPeerPage) + " s)");
    const double dFresh = median(pick(series.vecFresh, page));
    report.figure(strLabel + "first start: page painted", dFresh, "s",
                  "a fresh installation folder each round; rounds: " + roundList(pick(series.vecFresh, page)));
    const std::vector<double> vecFreshPaired = pairedRatios(pick(series.vecFresh, page), pick(vecPeer, page));
    report.atMost(strLabel + "first start: launcher/peer", median(vecFreshPaired), kMaxStartRatio, "x",
                  "median of the rounds' ratios, " + spreadNote(vecFreshPaired) + "; ratio of the medians " +
                      fixed(dFresh / dPeerPage, 2) + " (" + fixed(dFresh) + " / " + fixed(dPeerPage) + " s)");
    printWhiteFigures(report, series);
}

void printHelperEnds(Report& report, const LauncherProgram& launcher)
{
    std::string strStatuses;
    for (const int nStatus : launcher.helperStatuses()) {
        strStatuses += (strStatuses.empty() ? "" : " ") + std::to_string(nStatus);
    }
    report.figure("quorrel end after the launcher's", 1000 * median(launcher.helperEnds()), "ms",
                  "median; per round: " + roundList(launcher.helperEnds()) + "; exit statuses " + strStatuses);
}

void printMemory(Report& report, const std::vector<Round>& vecLauncher, const std::vector<Round>& vecPeer,
                 double dPagesAlike)
{
    const auto total = [](const Round& round) { return mebibytes(round.nTotalPss); };
    const auto mainRss = [](const Round& round) { return mebibytes(round.nMainRss); };
    const auto mainPss = [](const Round& round) { return mebibytes(round.nMainPss); };
    const auto helperPss = [](const Round& round) { return mebibytes(round.nHelperPss); };
    const double dPeerTotal = median(pick(vecPeer, total));
    const double dTotal = median(pick(vecLauncher, total));
    const double dPeerRss = median(pick(vecPeer, mainRss));
    const double dRss = median(pick(vecLauncher, mainRss));
    const double dPeerPss = median(pick(vecPeer, mainPss));
    const double dPss = median(pick(vecLauncher, mainPss));
    report.figure("peer memory: PSS with web engine", dPeerTotal, "MiB",
                  "peer with its " + std::to_string(vecPeer.back().nEngineProcesses) +
                      " web-engine processes, median of the rounds");
    report.figure("launcher memory: PSS with web eng.", dTotal, "MiB",
                  "ratio " + fixed(dTotal / dPeerTotal, 2) + " of the peer; loader with its " +
                      std::to_string(vecLauncher.back().nEngineProcesses) + " web-engine processes");
    report.figure("peer process alone: RSS", dPeerRss, "MiB", "PSS " + fixed(dPeerPss, 1) + " MiB");
    report.figure("loader process alone: RSS", dRss, "MiB",
                  "ratio " + fixed(dRss / dPeerRss, 2) + " of the peer's; PSS " + fixed(dPss, 1) + " MiB, ratio " +
                      fixed(dPss / dPeerPss, 2));
    const std::vector<double> vecPssPaired = pairedRatios(pick(vecLauncher, mainPss), pick(vecPeer, mainPss));
    report.atMost("loader process alone: PSS/peer", median(vecPssPaired), kMaxMemoryRatio, "x",
                  "median of the rounds' ratios, " + spreadNote(vecPssPaired) + "; medians " + fixed(dPss, 1) + " / " +
                      fixed(dPeerPss, 1) + " MiB");
    report.figure("quorrel beside it: PSS", median(pick(vecLauncher, helperPss)), "MiB",
                  "not counted above: a process of its own, started detached");
    report.figure("start pages alike", 100 * dPagesAlike, "% pixels",
                  "the launcher's and the peer's finished pages, " + std::to_string(kSampleRows) + " rows compared");
}

// Alternating rounds, so that all three meet the same state of the machine: the peer between the launcher
// in its used folder and the launcher's first start in a fresh folder, which take turns at coming first.
void runSeries(Rounds& rounds, Series& series, LauncherProgram& launcher, LauncherProgram& fresh, Program& peer,
               Target& launcherTarget, Target& peerTarget)
{
    const int nRounds = roundCount();
    for (int i = 0; i < nRounds; ++i) {
        const bool bUsedFirst = i % 2 == 0;
        if (bUsedFirst) {
            series.vecLauncher.push_back(rounds.run(launcher, launcherTarget));
        } else {
            series.vecFresh.push_back(rounds.run(fresh, launcherTarget));
        }
        series.vecPeer.push_back(rounds.run(peer, peerTarget));
        if (bUsedFirst) {
            series.vecFresh.push_back(rounds.run(fresh, launcherTarget));
        } else {
            series.vecLauncher.push_back(rounds.run(launcher, launcherTarget));
        }
    }
}

void run(Report& report)
{
    ScreenProbe probe;
    // The demo site, with its platform file naming this site's update address, so that the update check
    // asks this site rather than whatever may listen on the demo's usual port.
    TempFolder siteRoot("zq-bench-demo");
    fs::copy(ZQ_BENCH_DEMO_SITE, siteRoot.path(), fs::copy_options::recursive);
    DemoSite site(siteRoot.path());
    writeFile(siteRoot.file("api/demo.ini"), "[URL]\nurl_update=" + site.base() + "/update\n");

    Rounds rounds(probe, site);
    LauncherProgram launcher(site.base(), false);
    Target launcherTarget;
    launcherTarget.pageInWindow = kPageInWindow;
    launcherTarget.bExcludePage = true;
    // The first round learns where the launcher puts its window and what it looks like finished.
    rounds.run(launcher, launcherTarget);

    PeerProgram peer(site.base() + "/mini.html", launcherTarget.page());
    Target peerTarget;
    peerTarget.pageInWindow = ScreenRect{0, 0, kPageInWindow.width, kPageInWindow.height};
    peerTarget.optWindow = launcherTarget.page();
    peerTarget.bPlaced = true;
    rounds.run(peer, peerTarget);

    Series local{"loopback", {}, {}, {}};
    LauncherProgram freshLauncher(site.base(), true);
    runSeries(rounds, local, launcher, freshLauncher, peer, launcherTarget, peerTarget);
    printStartFigures(report, local);
    printMemory(report, local.vecLauncher, local.vecPeer,
                alikeShare(launcherTarget.vecFinishedPage, peerTarget.vecFinishedPage));
    printHelperEnds(report, launcher);
    printLoad(report, "after the loopback rounds");

    // The same site 50 ms away: both programs reach it through the delaying proxy, the launcher's platform
    // file names the proxy's update address.
    DelayingProxy proxy(site.port(), kOneWayDelay);
    writeFile(siteRoot.file("api/demo.ini"), "[URL]\nurl_update=" + proxy.base() + "/update\n");
    Series distant{"50 ms", {}, {}, {}};
    LauncherProgram distantLauncher(proxy.base(), false);
    LauncherProgram distantFresh(proxy.base(), true);
    PeerProgram distantPeer(proxy.base() + "/mini.html", launcherTarget.page());
    rounds.run(distantLauncher, launcherTarget); // its folder's first start, as a warm-up of the series
    runSeries(rounds, distant, distantLauncher, distantFresh, distantPeer, launcherTarget, peerTarget);
    printStartFigures(report, distant);
    report.figure("50 ms: connections to the site", proxy.connections(), "",
                  "through the proxy, all rounds of both programs");
    printLoad(report, "at the end");
}

} // namespace

int main()
{
    Report report("launcher");
    try {
        // The launcher starts quorrel detached; as a subreaper this program inherits it once it is orphaned,
        // and so can wait for it and read its exit status.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
