// quorrel under pressure: a client that asks for a large file again and again without reading, cache hits
// while downloads commit on a busy disk, and the service's end while its transfers trickle. Each figure is
// printed beside the same measurement without the pressure, taken in the same run.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DiskWriter.h"
#include "HelperInstallation.h"
#include "HitClient.h"
#include "LoopbackClient.h"
#include "LoopbackListener.h"
#include "NginxServer.h"
#include "Pattern.h"
#include "ProcessStats.h"
#include "ReplyParser.h"
#include "Report.h"
#include "TempFolder.h"

using namespace bench;
using testsupport::LoopbackClient;
using testsupport::ReplyParser;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kHitSize = 4096;
constexpr std::size_t kBigSize = std::size_t(32) << 20;
constexpr int kHoardRequests = 100;
constexpr uint64_t kReplyLimit = uint64_t(64) << 20; // ResManager::kMaxQueuedReplyBytes
constexpr int kLatencySamples = 200;
constexpr int kDownloadCount = 200;
constexpr std::size_t kDownloadSize = std::size_t(64) << 10;
constexpr int kTrickling = 5;
constexpr int kWarmConnections = 10000;
constexpr int kConnections = 1000000;
const std::string kHitVersion = "v7";
const std::string kNoServer = "http://127.0.0.1:9/r/";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A client that asks for the large file many times and never reads: how much memory the service spends on
// it, whether it is cut off, and what a reading client meanwhile sees.
void measureNonReader(Report& report)
{
    HelperInstallation installation;
    const std::string strHit = patternBytes(kHitSize, 1);
    installation.cacheFile("hit.bin", strHit, kHitVersion);
    installation.cacheFile("big.bin", patternBytes(kBigSize, 2), kHitVersion);
    installation.start();
    const double dBaseline = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;

    HitClient reader("hit.bin", strHit, kHitVersion);
    const std::vector<double> vecQuiet = reader.samples(kLatencySamples);

    LoopbackClient hoarder = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    // A small receive buffer, as a stalled peer's would fill up.
    const int nSmall = 4096;
    ::setsockopt(hoarder.fd(), SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
    std::string strRequests;
    for (int i = 0; i < kHoardRequests; ++i) {
        strRequests += LoopbackClient::frame("getfile,big.bin," + kNoServer + kHitVersion + "/");
    }
    hoarder.sendAll(strRequests);
    const std::vector<double> vecHoarded = reader.samples(kLatencySamples);
    const double dPeak = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;

    // The hoarder, reading now, finds its connection closed after what had been queued.
    std::vector<char> vecBuffer(std::size_t(1) << 20);
    uint64_t nReceived = 0;
    bool bClosed = false;
    try {
        for (;;) {
            const std::size_t nRead = hoarder.receive(vecBuffer.data(), vecBuffer.size(), 5000);
            if (nRead == 0) {
                break; // nothing for 5 s: still open
            }
            nReceived += nRead;
        }
    } catch (const std::exception&) {
        bClosed = true; // the peer closed
    }
    const int nStatus = installation.stop();
    const std::string strOutput = installation.output();
    const bool bLogged = strOutput.find("closing a resource connection that leaves") != std::string::npos;

    report.figure("non-reader: quorrel memory at start", dBaseline, "MiB", "VmHWM");
    const double dLimit = dBaseline + kReplyLimit / kMiB + 3 * kBigSize / kMiB;
    report.atMost("non-reader: quorrel peak memory", dPeak, dLimit, "MiB",
                  std::to_string(kHoardRequests) +
                      " requests for a 32 MiB file, never read; limit: start + 64 MiB "
                      "+ 3 replies; unbounded, this would be " +
                      fixed(kHoardRequests * kBigSize / kMiB, 0) + " MiB");
    report.figure("non-reader: bytes it got before the close", nReceived / kMiB, "MiB",
                  std::string(bClosed ? "closed by quorrel" : "NOT closed") +
                      (bLogged ? ", one log line" : ", no log line"));
    if (!bClosed || !bLogged) {
        report.error("the non-reading client was not closed with a log line");
    }
    report.figure("reader alone: median", median(vecQuiet), "ms", "cache hits one at a time, peer");
    report.figure("reader alone: 99th percentile", percentile(vecQuiet, 99), "ms");
    report.figure("reader beside the non-reader: median", median(vecHoarded), "ms");
    report.atMost("reader beside the non-reader: 99th percentile", percentile(vecHoarded, 99), 60.0, "ms",
                  "ratio " + fixed(percentile(vecHoarded, 99) / percentile(vecQuiet, 99)) + " of the reader alone");
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 (" + std::to_string(nStatus) + ")");
    }
}

// Cache hits one at a time while 200 cached files are replaced by downloads (each emptying and writing its
// version record) and a second process keeps the disk busy.
void measureHitsWhileCommitting(Report& report)
{
    TempFolder site("zq-bench-site");
    fs::create_directories(site.file("v2/dl"));
    for (int i = 0; i < kDownloadCount; ++i) {
        writePatternFile(site.file("v2/dl/f" + std::to_string(i) + ".bin"), kDownloadSize, 100 + i);
    }
    NginxServer server(site.path());
    HelperInstallation installation;
    const std::string strHit = patternBytes(kHitSize, 1);
    installation.cacheFile("hit.bin", strHit, kHitVersion);
    for (int i = 0; i < kDownloadCount; ++i) {
        installation.cacheFile("dl/f" + std::to_string(i) + ".bin", "old", "v1");
    }
    TempFolder disk("zq-bench-disk");
    DiskWriter writer(disk.path());
    installation.start();

    HitClient reader("hit.bin", strHit, kHitVersion);
    const std::vector<double> vecQuiet = reader.samples(kLatencySamples);

    // Five downloads in flight at a time (a new request as each reply arrives), so that the five workers keep
    // committing while the finished queue stays short; then, in a second part, all of the rest at once.
    const auto download = [&](int nFirst, int nCount, int nInFlight, std::vector<double>& vecHits) {
        LoopbackClient downloads = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
        const auto request = [&](int i) {
            downloads.sendAll(LoopbackClient::frame("getfile,dl/f" + std::to_string(i) + ".bin," + server.url("v2/")));
        };
        std::atomic<int> nReplies{0};
        std::atomic<bool> bFailed{false};
        const auto start = Clock::now();
        int nSent = 0;
        for (; nSent < nInFlight && nSent < nCount; ++nSent) {
            request(nFirst + nSent);
        }
        std::thread drain([&] {
            ReplyParser parser;
            parser.onHeader = [&](const std::string&, uint32_t nLength) {
                if (nLength != kDownloadSize) {
                    bFailed = true;
                }
            };
            parser.onBody = [](const char*, std::size_t) {};
            parser.onEnd = [&] {
                ++nReplies;
                if (nSent < nCount) {
                    request(nFirst + nSent++);
                }
            };
            std::vector<char> vecBuffer(std::size_t(1) << 20);
            while (nReplies < nCount) {
                const std::size_t nRead = downloads.receive(vecBuffer.data(), vecBuffer.size(), 30000);
                if (nRead == 0) {
                    bFailed = true;
                    return;
                }
                parser.feed(vecBuffer.data(), nRead);
            }
        });
        while (nReplies < nCount && !bFailed) {
            vecHits.push_back(reader.roundTripMs());
        }
        drain.join();
        if (bFailed) {
            throw std::runtime_error("a download was not answered with its file");
        }
        return secondsSince(start);
    };
    std::vector<double> vecBusy;
    const double dFive = download(0, kDownloadCount / 2, 5, vecBusy);
    std::vector<double> vecBacklog;
    const double dBacklog = download(kDownloadCount / 2, kDownloadCount / 2, kDownloadCount / 2, vecBacklog);
    const int nStatus = installation.stop();

    report.figure("commits: reader alone, 99th percentile", percentile(vecQuiet, 99), "ms",
                  "peer; busy disk; median " + fixed(median(vecQuiet)));
    report.figure("commits: 100 replacements, 5 at a time", dFive, "s",
                  "each one empties (synced) and writes its version record; busy disk");
    report.figure("commits: reader meanwhile, median", median(vecBusy), "ms",
                  std::to_string(vecBusy.size()) + " cache hits one at a time while they ran");
    report.atMost("commits: reader meanwhile, 99th percentile", percentile(vecBusy, 99), 60.0, "ms",
                  "ratio " + fixed(percentile(vecBusy, 99) / percentile(vecQuiet, 99)) + " of the reader alone; max " +
                      fixed(percentile(vecBusy, 100)));
    report.figure("backlog: 100 replacements at once", dBacklog, "s", "busy disk");
    report.figure("backlog: reader meanwhile, median", median(vecBacklog), "ms",
                  std::to_string(vecBacklog.size()) +
                      " cache hits; answered in turn with the finished downloads, ten replies a tick");
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 (" + std::to_string(nStatus) + ")");
    }
}

// An HTTP server whose every response announces a megabyte and then sends a byte every 200 ms.
class TricklingServer
{
public:
    TricklingServer()
    {
        m_thread = std::thread([this] {
            std::vector<std::thread> vecPeers;
            while (!m_bStop) {
                LoopbackClient peer = m_listener.accept();
                if (m_bStop) {
                    break;
                }
                vecPeers.emplace_back([this, peer = std::move(peer)]() mutable {
                    char buffer[4096];
                    peer.receive(buffer, sizeof buffer, 5000);
                    try {
                        peer.sendAll("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
                        while (!m_bStop) {
                            peer.sendAll("x");
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        }
                    } catch (const std::exception&) {
                        // the service aborted the transfer
                    }
                });
            }
            for (std::thread& peer : vecPeers) {
                peer.join();
            }
        });
    }
    ~TricklingServer()
    {
        m_bStop = true;
        LoopbackClient::connectTo(m_listener.port()); // wakes the accept
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_listener.port()) + "/"; }

private:
    LoopbackListener m_listener;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The launcher ends while five transfers trickle: how long quorrel stays.
void measureEnd(Report& report)
{
    TricklingServer server;
    HelperInstallation installation;
    installation.start();
    LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    std::string strRequests;
    for (int i = 0; i < kTrickling + 2; ++i) {
        strRequests += LoopbackClient::frame("getfile,slow" + std::to_string(i) + ".bin," + server.url() + "v1/");
    }
    client.sendAll(strRequests);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // every worker in the middle of its transfer
    const auto start = Clock::now();
    const int nStatus = installation.stop(10000);
    const double dEnd = secondsSince(start);
    std::size_t nLeft = 0;
    for (const auto& entry : fs::recursive_directory_iterator(installation.file("res"))) {
        nLeft += entry.is_regular_file() ? 1 : 0;
    }
    report.atMost("end: launcher gone to quorrel gone", dEnd, 1.0, "s",
                  std::to_string(kTrickling) + " transfers trickling a byte every 200 ms; status " +
                      std::to_string(nStatus) + "; files left in res/: " + std::to_string(nLeft));
    if (nStatus != 1 || nLeft != 0) {
        report.error("quorrel did not end in order, or left files behind");
    }
}

// Connections opened and reset one after another, as a game client that reconnects for every file would:
// quorrel's memory after the first ten thousand and after a million.
void measureConnections(Report& report)
{
    HelperInstallation installation;
    installation.start();
    const auto cycle = [](int nCount) {
        const linger reset{1, 0};
        for (int i = 0; i < nCount; ++i) {
            LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
            // A reset instead of an orderly close leaves no TIME_WAIT behind, so the ports never run out.
            ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    };
    cycle(kWarmConnections);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last ones found dead and released
    const double dWarm = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;
    const auto start = Clock::now();
    cycle(kConnections - kWarmConnections);
    const double dSeconds = secondsSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double dPeak = ProcessStats::peakResidentBytes(installation.helperPid()) / kMiB;
    const int nStatus = installation.stop();
    report.figure("connections: memory after 10,000", dWarm, "MiB", "VmHWM");
    report.atMost("connections: memory after 1,000,000", dPeak, dWarm + 8, "MiB",
                  "VmHWM; " + fixed(dSeconds, 1) + " s for the rest; a socket object kept per connection would add " +
                      fixed(kConnections * 200 / kMiB, 0) + " MiB");
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 (" + std::to_string(nStatus) + ")");
    }
}

} // namespace

int main()
{
    Report report("pressure");
    try {
        measureNonReader(report);
        measureHitsWhileCommitting(report);
        measureEnd(report);
        measureConnections(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
