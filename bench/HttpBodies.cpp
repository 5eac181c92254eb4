// Peers that are not game clients. Four connections that each send an HTTP request with a 250 MB body to the
// resource port, as a web page's fetch() to http://127.0.0.1:8490 does: quorrel's peak memory beside its
// memory at start, and a cache hit on another connection afterwards. Then two connections that send
// well-formed requests as fast as the service takes them: cache hits one at a time on a third
// connection beside them, against the same reader alone, and quorrel's memory meanwhile.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "HelperInstallation.h"
#include "HitClient.h"
#include "LoopbackClient.h"
#include "Pattern.h"
#include "ProcessStats.h"
#include "Report.h"

using namespace bench;
using testsupport::LoopbackClient;

namespace {

constexpr int kConnections = 4;
constexpr uint64_t kBodySize = 250000000;
constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr double kMiB = 1024.0 * 1024.0;
// What "a few MB" allows above the memory at start.
constexpr double kAllowedGrowthMiB = 8.0;
const std::string kVersion = "v1";
const char* const kClosedLine = "closed a resource connection that declared a frame of";

// Sends the request head and then the body until it is all sent or the service has closed the connection; the
// bytes the service took.
uint64_t postBody()
{
    LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    const std::string strHead = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:8490\r\nContent-Type: "
                                "application/octet-stream\r\nContent-Length: " +
                                std::to_string(kBodySize) + "\r\n\r\n";
    const std::string strPiece = patternBytes(kPiece, 3);
    uint64_t nSent = 0;
    const uint64_t nTotal = strHead.size() + kBodySize;
    while (nSent < nTotal) {
        const char* pData = nSent < strHead.size() ? strHead.data() + nSent : strPiece.data();
        const std::size_t nWant =
            nSent < strHead.size() ? strHead.size() - nSent : std::min<uint64_t>(kPiece, nTotal - nSent);
        const ssize_t n = ::send(client.fd(), pData, nWant, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // closed by the service: reset or broken pipe
        }
        nSent += static_cast<uint64_t>(n);
    }
    return nSent;
}

// Sends the frames again and again until bStop turns true or the service closes the connection, reading and
// dropping whatever comes back. The bytes the service took.
uint64_t floodFrames(const std::string& strFrames, const std::atomic<bool>& bStop)
{
    std::vector<char> vecDropped(1 << 16);
    LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    std::string strBlock;
    while (strBlock.size() < kPiece) {
        strBlock += strFrames;
    }
    uint64_t nSent = 0;
    std::size_t nAt = 0;
    while (!bStop) {
        const ssize_t n =
            ::send(client.fd(), strBlock.data() + nAt, strBlock.size() - nAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd waitFor{client.fd(), POLLIN | POLLOUT, 0};
            ::poll(&waitFor, 1, 10);
            continue;
        }
        if (n <= 0) {
            break;
        }
        nSent += static_cast<uint64_t>(n);
        nAt = (nAt + static_cast<std::size_t>(n)) % strBlock.size();
    }
    return nSent;
}

// HitClient's wait for a reply.
constexpr double kHitWaitMs = 10000.0;

// Up to nCount cache hits one at a time; stops early when one gets no reply within HitClient's wait.
std::vector<double> hitSamples(HitClient& reader, int nCount, std::string& strFailure)
{
    std::vector<double> vecMs;
    try {
        for (int i = 0; i < nCount; ++i) {
            vecMs.push_back(reader.roundTripMs());
        }
    } catch (const std::exception& e) {
        strFailure = e.what();
        vecMs.push_back(kHitWaitMs); // at least that long: the wait ran out
    }
    return vecMs;
}

void floodPart(Report& report, HelperInstallation& installation, const std::string& strHit, double dStart)
{
    constexpr int kSamples = 200;
    std::string strFailure;
    HitClient alone("hit.bin", strHit, kVersion);
    const std::vector<double> vecAlone = hitSamples(alone, kSamples, strFailure);

    // Requests that each queue a reply, and frames that ask for nothing (a command the service ignores).
    const std::string strHitFrame = LoopbackClient::frame("getfile,hit.bin,http://127.0.0.1:9/r/" + kVersion + "/");
    const std::string strIdleFrame = LoopbackClient::frame("ping,x");
    std::atomic<bool> bStop{false};
    std::atomic<uint64_t> nHitBytes{0};
    std::atomic<uint64_t> nIdleBytes{0};
    std::thread hitFlood([&] { nHitBytes = floodFrames(strHitFrame, bStop); });
    std::thread idleFlood([&] { nIdleBytes = floodFrames(strIdleFrame, bStop); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    HitClient beside("hit.bin", strHit, kVersion);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<double> vecBeside = hitSamples(beside, kSamples, strFailure);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double dPeak = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;
    bStop = true;
    hitFlood.join();
    idleFlood.join();

    report.figure("flood: hits alone, median", median(vecAlone), "ms", "200 one at a time, peer");
    report.figure("flood: hits alone, p99", percentile(vecAlone, 99), "ms");
    report.figure("flood: hits beside, median", median(vecBeside), "ms",
                  std::to_string(vecBeside.size()) + " answered in " + fixed(dSeconds) + " s");
    report.atMost("flood: hits beside, p99", percentile(vecBeside, 99), 60.0, "ms",
                  "two connections sending requests without pause; max " + fixed(percentile(vecBeside, 100)));
    report.figure("flood: bytes sent", (nHitBytes + nIdleBytes) / kMiB, "MiB",
                  fixed(nHitBytes / kMiB) + " MiB of cache-hit requests, " + fixed(nIdleBytes / kMiB) +
                      " MiB of ignored ones, in " + fixed(dSeconds + 1.0) + " s");
    report.atMost("flood: peak memory", dPeak, dStart + kAllowedGrowthMiB, "MiB", "VmHWM; limit: start + 8 MiB");
    if (!strFailure.empty()) {
        report.error("cache hits stopped: " + strFailure);
    }
}

std::size_t countOccurrences(const std::string& strText, const std::string& strWhat)
{
    std::size_t nCount = 0;
    for (std::size_t nAt = strText.find(strWhat); nAt != std::string::npos; nAt = strText.find(strWhat, nAt + 1)) {
        ++nCount;
    }
    return nCount;
}

void run(Report& report)
{
    HelperInstallation installation;
    const std::string strHit = patternBytes(4096, 1);
    installation.cacheFile("hit.bin", strHit, kVersion);
    installation.start();
    const double dStart = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;

    std::vector<std::atomic<uint64_t>> vecSent(kConnections);
    std::vector<std::thread> vecSenders;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnections; ++i) {
        vecSenders.emplace_back([&vecSent, i] { vecSent[i] = postBody(); });
    }
    for (std::thread& sender : vecSenders) {
        sender.join();
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A game client on another connection is still served.
    HitClient reader("hit.bin", strHit, kVersion);
    const double dHitMs = reader.roundTripMs();
    const double dPeak = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;

    uint64_t nTaken = 0;
    for (const auto& nSent : vecSent) {
        nTaken += nSent;
    }
    const std::size_t nLines = countOccurrences(installation.output(), kClosedLine);
    report.figure("quorrel memory at start", dStart, "MiB", "VmHWM");
    report.atMost("peak memory, 4 x 250 MB bodies", dPeak, dStart + kAllowedGrowthMiB, "MiB",
                  "VmHWM; limit: start + 8 MiB; kept whole, the bodies would be " +
                      fixed(kConnections * kBodySize / kMiB, 0) + " MiB");
    report.figure("bytes sent before the closes", nTaken / kMiB, "MiB",
                  "all 4 connections, in " + fixed(dSeconds) + " s; log lines: " + std::to_string(nLines));
    report.figure("cache hit afterwards", dHitMs, "ms", "another connection, one request");
    if (nLines != kConnections) {
        report.error("expected one log line per closed connection, found " + std::to_string(nLines));
    }

    floodPart(report, installation, strHit, dPeak);
    const int nStatus = installation.stop();
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 (" + std::to_string(nStatus) + ")");
    }
}

} // namespace

int main()
{
    Report report("http-bodies");
    try {
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
