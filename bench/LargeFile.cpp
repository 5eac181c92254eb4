// One large cached file to one reader: the service's throughput beside a plain program that reads the same
// file into a new buffer and writes it to a loopback socket, and the service's peak memory. Then cache hits of
// a small file one at a time, alone and while a second client fetches the large file again and again.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HelperInstallation.h"
#include "HitClient.h"
#include "LoopbackClient.h"
#include "LoopbackListener.h"
#include "MappedFile.h"
#include "Pattern.h"
#include "ProcessStats.h"
#include "ReplyParser.h"
#include "Report.h"

using namespace bench;
using testsupport::LoopbackClient;
using testsupport::ReplyParser;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kFileSize = std::size_t(256) << 20;
constexpr std::size_t kReceiveBuffer = std::size_t(4) << 20;
constexpr int kRounds = 5;
const std::string kName = "big/large.bin";
const std::string kVersion = "v1";
constexpr double kMiB = 1024.0 * 1024.0;
const std::string kHitName = "ui/hit.bin";
constexpr std::size_t kHitSize = 4096;
constexpr int kHitSamples = 200;

// The plain program: a new buffer for the whole file, one read loop, one write loop. Runs on its own thread
// and serves one connection.
void servePlainCopy(LoopbackListener& listener, const std::string& strPath)
{
    LoopbackClient connection = listener.accept();
    char go = 0;
    if (connection.receive(&go, 1, 30000) != 1) {
        return;
    }
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    ::fstat(fd, &status);
    const auto nSize = static_cast<std::size_t>(status.st_size);
    std::unique_ptr<char[]> pBuffer(new char[nSize]);
    std::size_t nRead = 0;
    while (nRead < nSize) {
        const ssize_t n = ::read(fd, pBuffer.get() + nRead, nSize - nRead);
        if (n <= 0) {
            break;
        }
        nRead += static_cast<std::size_t>(n);
    }
    ::close(fd);
    connection.sendAll(pBuffer.get(), nRead);
}

// Seconds from the plain program's start signal to the last byte received.
double plainCopySeconds(const std::string& strPath, const MappedFile& expected, std::vector<char>& vecBuffer)
{
    LoopbackListener listener;
    std::thread server([&] { servePlainCopy(listener, strPath); });
    double dSeconds = 0;
    try {
        LoopbackClient client = LoopbackClient::connectTo(listener.port());
        const auto start = Clock::now();
        client.sendAll("g");
        std::size_t nReceived = 0;
        while (nReceived < kFileSize) {
            const std::size_t n = client.receive(vecBuffer.data(), vecBuffer.size(), 30000);
            if (n == 0) {
                throw std::runtime_error("the plain program stalled");
            }
            expected.check(nReceived, vecBuffer.data(), n);
            nReceived += n;
        }
        dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    } catch (...) {
        server.join();
        throw;
    }
    server.join();
    return dSeconds;
}

// Seconds from the request to the last byte of the service's reply.
double helperSeconds(const MappedFile& expected, std::vector<char>& vecBuffer)
{
    LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    ReplyParser parser;
    std::size_t nReceived = 0;
    bool bDone = false;
    parser.onHeader = [](const std::string& strName, uint32_t nLength) {
        if (strName != kName || nLength != kFileSize) {
            throw std::runtime_error("unexpected reply for '" + strName + "' of " + std::to_string(nLength) + " bytes");
        }
    };
    parser.onBody = [&](const char* pData, std::size_t nSize) {
        expected.check(nReceived, pData, nSize);
        nReceived += nSize;
    };
    parser.onEnd = [&] { bDone = true; };

    const auto start = Clock::now();
    client.sendAll(LoopbackClient::frame("getfile," + kName + ",http://127.0.0.1:9/r/" + kVersion + "/"));
    while (!bDone) {
        const std::size_t n = client.receive(vecBuffer.data(), vecBuffer.size(), 30000);
        if (n == 0) {
            throw std::runtime_error("the service's reply stalled");
        }
        parser.feed(vecBuffer.data(), n);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A cache hit must not wait for another client's large file: the same one-at-a-time reader alone and beside a
// client that fetches the large file in a loop, each fetch checked byte for byte.
void measureHitsBesideLargeFetches(Report& report, const MappedFile& expected, const std::string& strHit)
{
    HitClient reader(kHitName, strHit, kVersion);
    const std::vector<double> vecAlone = reader.samples(kHitSamples);

    std::atomic<bool> bStop{false};
    std::atomic<int> nFetches{0};
    std::string strFetchError;
    std::thread fetcher([&] {
        try {
            std::vector<char> vecBuffer(kReceiveBuffer);
            while (!bStop) {
                helperSeconds(expected, vecBuffer);
                ++nFetches;
            }
        } catch (const std::exception& e) {
            strFetchError = e.what();
        }
    });
    std::vector<double> vecBeside;
    try {
        vecBeside = reader.samples(kHitSamples);
    } catch (...) {
        bStop = true;
        fetcher.join();
        throw;
    }
    bStop = true;
    fetcher.join();
    if (!strFetchError.empty()) {
        report.error("the fetching client: " + strFetchError);
    }

    const double dAlone = percentile(vecAlone, 99);
    const double dBeside = percentile(vecBeside, 99);
    report.figure("4 KiB hits alone: median", median(vecAlone), "ms", std::to_string(kHitSamples) + " one at a time");
    report.atMost("4 KiB hits alone: 99th percentile", dAlone, 60.0, "ms", "peer: the same reader, no other client");
    report.figure("4 KiB hits beside 256 MiB: median", median(vecBeside), "ms",
                  std::to_string(nFetches.load()) + " whole 256 MiB fetches meanwhile, one after another");
    report.atMost("4 KiB hits beside 256 MiB: p99", dBeside, 60.0, "ms",
                  "ratio " + fixed(dBeside / dAlone) + " of the reader alone; max " +
                      fixed(percentile(vecBeside, 100)));
}

void run(Report& report)
{
    HelperInstallation installation;
    std::filesystem::create_directories(installation.file("res/big"));
    writePatternFile(installation.file("res/" + kName), kFileSize, 1);
    installation.recordVersions({{"res/" + kName, kVersion}});
    const std::string strHit = patternBytes(kHitSize, 2);
    installation.cacheFile(kHitName, strHit, kVersion);
    const MappedFile expected(installation.file("res/" + kName));
    installation.start();
    const uint64_t nBaseMemory = ProcessStats::peakResidentBytes(installation.helperPid());

    std::vector<char> vecBuffer(kReceiveBuffer);
    std::vector<double> vecPlain;
    std::vector<double> vecHelper;
    // Alternating rounds, so that both sides meet the same state of the machine.
    for (int i = 0; i < kRounds; ++i) {
        vecPlain.push_back(plainCopySeconds(installation.file("res/" + kName), expected, vecBuffer));
        vecHelper.push_back(helperSeconds(expected, vecBuffer));
    }
    const uint64_t nPeak = ProcessStats::peakResidentBytes(installation.helperPid());

    const double dPlain = kFileSize / kMiB / median(vecPlain);
    const double dHelper = kFileSize / kMiB / median(vecHelper);
    report.figure("plain copy throughput", dPlain, "MiB/s", "peer, median of the rounds: " + roundList(vecPlain));
    report.figure("quorrel throughput", dHelper, "MiB/s",
                  "request to last byte, median of the rounds: " + roundList(vecHelper));
    report.atLeast("throughput ratio to plain copy", dHelper / dPlain, 0.80, "x");
    const double dLimit = (2.0 * kFileSize + 64.0 * kMiB) / kMiB;
    report.figure("quorrel peak memory before", nBaseMemory / kMiB, "MiB", "VmHWM after start-up");
    report.atMost("quorrel peak memory", nPeak / kMiB, dLimit, "MiB",
                  "VmHWM; twice the file plus 64 MiB; ratio " + fixed(nPeak / kMiB / dLimit));

    measureHitsBesideLargeFetches(report, expected, strHit);

    const int nStatus = installation.stop();
    if (nStatus != 1) {
        report.error("quorrel did not end with status 1 after the launcher ended (" + std::to_string(nStatus) + ")");
    }
}

} // namespace

int main()
{
    Report report("large-file");
    try {
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
