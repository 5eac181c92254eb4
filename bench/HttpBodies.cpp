// Peers that are not game clients: four connections that each send an HTTP request with a 250 MB body to the
// resource port, as a web page's fetch() to http://127.0.0.1:8490 does. quorrel's peak memory beside its
// memory at start, and a cache hit on another connection afterwards.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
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
    const int nStatus = installation.stop();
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
