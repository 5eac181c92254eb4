// Cache hits: how close the service comes to its design rate of ten replies per 50 ms tick when every
// request is for a cached file, what that costs it in CPU, and how long a lone request waits.

#include <chrono>
#include <cstdio>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "HelperInstallation.h"
#include "LoopbackClient.h"
#include "Pattern.h"
#include "ProcessStats.h"
#include "ReplyParser.h"
#include "Report.h"

using namespace bench;
using testsupport::LoopbackClient;
using testsupport::ReplyParser;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFileCount = 64;
constexpr std::size_t kFileSize = 4096;
constexpr int kConnections = 8;
constexpr int kInFlight = 4;
// The ceiling is ten replies per tick times twenty 50 ms ticks a second; the pass mark below is
// 97% of it, 194 replies/s.
constexpr double kCeiling = 200.0; // ten replies per 50 ms tick
constexpr auto kWarmUp = std::chrono::seconds(1);
constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kLatencySamples = 300;
// The files are cached with this version, so no request may lead to a transfer; the address would fail.
const std::string kVersion = "v7";
const std::string kBaseAddress = "http://127.0.0.1:9/r/" + kVersion + "/";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connection that keeps requests in flight and checks every reply against the cached file.
class Connection
{
public:
    // m_mapFiles is kept by reference, so the map must outlive the Connection. nFirst staggers
    // where each connection starts its cycle through the files, so connection 3 starts at file 12.
    Connection(const std::map<std::string, std::string>& mapFiles, int nFirst)
        : m_mapFiles(mapFiles), m_client(LoopbackClient::connectTo(HelperInstallation::kResourcePort)), m_nNext(nFirst)
    {
        // Any name that is not cached, or whose length differs from the cached bytes, throws out
        // of feed() and ends the whole run as an error reported by main.
        m_parser.onHeader = [this](const std::string& strName, uint32_t nLength) {
            const auto it = m_mapFiles.find(strName);
            if (it == m_mapFiles.end() || nLength != it->second.size()) {
                throw std::runtime_error("unexpected reply for '" + strName + "' of " + std::to_string(nLength) +
                                         " bytes");
            }
            m_strName = strName;
            m_strBody.clear();
        };
        m_parser.onBody = [this](const char* pData, std::size_t nSize) { m_strBody.append(pData, nSize); };
        // The complete body is compared only here, after every piece has been appended. The reply
        // then counts as completed and leaves the outstanding count.
        m_parser.onEnd = [this] {
            if (m_strBody != m_mapFiles.at(m_strName)) {
                throw std::runtime_error("wrong bytes for '" + m_strName + "'");
            }
            ++m_nCompleted;
            --m_nOutstanding;
        };
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    LoopbackClient& client() { return m_client; }

    // Files are taken in the map's key order, cycling with the modulo: m_nNext 70 with 64 files
    // picks index 6. std::advance walks the map one node at a time.
    void sendNext()
    {
        auto it = m_mapFiles.begin();
        std::advance(it, m_nNext++ % static_cast<int>(m_mapFiles.size()));
        m_client.sendAll(LoopbackClient::frame("getfile," + it->first + "," + kBaseAddress));
        ++m_nOutstanding;
    }

    int outstanding() const { return m_nOutstanding; }

    void feed(const char* pData, std::size_t nSize) { m_parser.feed(pData, nSize); }

    // Reads what has arrived; returns how many replies it completed.
    int readReplies()
    {
        const int nBefore = m_nCompleted;
        char buffer[64 * 1024];
        while (const std::size_t nRead = m_client.receiveNow(buffer, sizeof buffer)) {
            m_parser.feed(buffer, nRead);
        }
        return m_nCompleted - nBefore;
    }

    // Sends one request and waits for its reply; seconds from send to the reply's last byte.
    double roundTrip()
    {
        const int nTarget = m_nCompleted + 1;
        const auto start = Clock::now();
        sendNext();
        char buffer[64 * 1024];
        while (m_nCompleted < nTarget) {
            const std::size_t nRead = m_client.receive(buffer, sizeof buffer, 5000);
            if (nRead == 0) {
                throw std::runtime_error("no reply within 5 s");
            }
            m_parser.feed(buffer, nRead);
        }
        return secondsSince(start);
    }

private:
    const std::map<std::string, std::string>& m_mapFiles;
    LoopbackClient m_client;
    ReplyParser m_parser;
    int m_nNext;
    int m_nCompleted = 0;
    int m_nOutstanding = 0;
    std::string m_strName;
    std::string m_strBody;
};

// The loop is closed: every completed reply is answered by one new request on the same connection,
// so each connection keeps kInFlight requests outstanding. That gives 32 in total. Replies and
// helper CPU are counted only between windowStart and windowEnd.
void measureThroughput(HelperInstallation& installation, const std::map<std::string, std::string>& mapFiles,
                       Report& report)
{
    std::vector<std::unique_ptr<Connection>> vecConnections;
    std::vector<pollfd> vecPoll;
    for (int i = 0; i < kConnections; ++i) {
        vecConnections.push_back(std::make_unique<Connection>(mapFiles, i * kInFlight));
        vecPoll.push_back({vecConnections.back()->client().fd(), POLLIN, 0});
        for (int j = 0; j < kInFlight; ++j) {
            vecConnections.back()->sendNext();
        }
    }

    // The first second is warm-up. Replies in it refill the pipeline but are not counted.
    const auto windowStart = Clock::now() + kWarmUp;
    const auto windowEnd = windowStart + kWindow;
    bool bInWindow = false;
    long nReplies = 0;
    double dCpuStart = 0;
    double dCpuEnd = 0;
    for (;;) {
        const auto now = Clock::now();
        if (!bInWindow && now >= windowStart) {
            bInWindow = true;
            dCpuStart = ProcessStats::cpuSeconds(installation.helperPid());
        }
        if (now >= windowEnd) {
            dCpuEnd = ProcessStats::cpuSeconds(installation.helperPid());
            break;
        }
        // Poll sleeps no later than the next window edge. ceil rounds 0.3 ms left up to 1 ms, so
        // the wait is never cut to 0 ms before the edge.
        const auto nextBoundary = bInWindow ? windowEnd : windowStart;
        const int nTimeoutMs =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextBoundary - now).count());
        // A failed poll, for example one interrupted by a signal, just goes round again with a
        // fresh timeout.
        if (::poll(vecPoll.data(), vecPoll.size(), nTimeoutMs) < 0) {
            continue;
        }
        for (int i = 0; i < kConnections; ++i) {
            // Any event, including a hang-up or error, leads to a read; readReplies then returns 0
            // and nothing new is sent.
            if (vecPoll[i].revents == 0) {
                continue;
            }
            const int nDone = vecConnections[i]->readReplies();
            if (bInWindow) {
                nReplies += nDone;
            }
            for (int j = 0; j < nDone; ++j) {
                vecConnections[i]->sendNext();
            }
        }
    }

    // The replies still in flight are taken in, so that the next measurement starts with the service idle.
    for (auto& pConnection : vecConnections) {
        char buffer[64 * 1024];
        while (pConnection->outstanding() > 0) {
            const std::size_t nRead = pConnection->client().receive(buffer, sizeof buffer, 5000);
            if (nRead == 0) {
                throw std::runtime_error("replies in flight did not arrive within 5 s");
            }
            pConnection->feed(buffer, nRead);
        }
    }

    // Only replies counted inside the window are used. For example, 1950 replies over 10 s give
    // 195/s, ratio 0.975, which passes.
    const double dSeconds = std::chrono::duration<double>(kWindow).count();
    const double dRate = static_cast<double>(nReplies) / dSeconds;
    char szNote[128];
    std::snprintf(szNote, sizeof szNote, "ratio %.3f of the 200/s design ceiling; %d connections x %d in flight",
                  dRate / kCeiling, kConnections, kInFlight);
    report.atLeast("throughput", dRate, 0.97 * kCeiling, "replies/s", szNote);
    // For example, 0.15 s of helper CPU over the 10 s window gives 1.5%, under the 2% limit.
    const double dCpuPercent = 100.0 * (dCpuEnd - dCpuStart) / dSeconds;
    report.atMost("helper CPU at the ceiling", dCpuPercent, 2.0, "% of core",
                  "utime+stime over the " + std::to_string(kWindow.count()) + " s window");
}

// Runs after measureThroughput has drained its connections, so the service sees only this one
// client. The 60 ms limit on the 99th percentile allows one full 50 ms tick plus 10 ms.
void measureLatency(const std::map<std::string, std::string>& mapFiles, Report& report)
{
    Connection connection(mapFiles, 0);
    std::vector<double> vecMs;
    for (int i = 0; i < kLatencySamples; ++i) {
        // The next request leaves as soon as the previous reply is in, just after the service's poll: the
        // longest wait for the next tick.
        vecMs.push_back(1000.0 * connection.roundTrip());
    }
    report.figure("one at a time: median", median(vecMs), "ms", std::to_string(kLatencySamples) + " requests");
    report.atMost("one at a time: 99th percentile", percentile(vecMs, 99), 60.0, "ms",
                  "ratio " + fixed(percentile(vecMs, 99) / 50.0) + " of the 50 ms tick");
    report.figure("one at a time: max", percentile(vecMs, 100), "ms");
}

// Every file is cached under kVersion before the service starts. Each file gets its own pattern
// seed, so a reply carrying another file's bytes fails the comparison.
void run(Report& report)
{
    HelperInstallation installation;
    std::map<std::string, std::string> mapFiles;
    for (int i = 0; i < kFileCount; ++i) {
        const std::string strName = "hits/file" + std::to_string(i) + ".bin";
        mapFiles[strName] = patternBytes(kFileSize, static_cast<uint32_t>(i));
        installation.cacheFile(strName, mapFiles[strName], kVersion);
    }
    installation.start();
    measureThroughput(installation, mapFiles, report);
    measureLatency(mapFiles, report);
    const int nStatus = installation.stop();
    // A wrong exit status is reported without throwing, so the figures already in the report stay.
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 after the launcher ended (" + std::to_string(nStatus) + ")");
    }
}

} // namespace

int main()
{
    Report report("cache-hits");
    try {
        // Any exception from run, including the reply checks inside Connection, is recorded as a
        // report error. The exit code comes from report.finish.
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
