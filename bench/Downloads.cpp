// Downloads through the service: many small files and a few large ones requested at once from a local
// HTTP server, beside curl fetching the same files from the same server with five transfers at a time (as
// the service has five workers), and beside the floor that the service's pacing sets. Then all of it again
// while a second process writes to the same disk throughout, flushing every block, as another program's
// build would: each download's version record then competes with that process for the disk.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "ChildProcess.h"
#include "DiskWriter.h"
#include "HelperInstallation.h"
#include "LoopbackClient.h"
#include "MappedFile.h"
#include "NginxServer.h"
#include "Pattern.h"
#include "ReplyParser.h"
#include "Report.h"
#include "TempFolder.h"

using namespace bench;
using testsupport::LoopbackClient;
using testsupport::ReplyParser;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kSmallCount = 200;
constexpr std::size_t kSmallSize = std::size_t(64) << 10;
constexpr int kLargeCount = 5;
constexpr std::size_t kLargeSize = std::size_t(50) << 20;
constexpr int kRounds = 5;
constexpr int kCommitSamples = 20;
// Ten replies per 50 ms tick: 205 replies need at least 21 ticks.
constexpr double kTick = 0.050;
constexpr int kRepliesPerTick = 10;
const std::string kVersion = "v1";

struct Resource
{
    std::string strName; // as requested, below the version folder
    std::size_t nSize;
};

std::vector<Resource> resources()
{
    std::vector<Resource> vecResources;
    for (int i = 0; i < kSmallCount; ++i) {
        vecResources.push_back({"dl/small" + std::to_string(i) + ".bin", kSmallSize});
    }
    for (int i = 0; i < kLargeCount; ++i) {
        vecResources.push_back({"dl/large" + std::to_string(i) + ".bin", kLargeSize});
    }
    return vecResources;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// curl fetching every file into a folder of its own; seconds from start to exit.
double curlSeconds(const NginxServer& server, const std::vector<Resource>& vecResources)
{
    TempFolder output("zq-bench-curl");
    std::vector<std::string> vecArgs{"/usr/bin/curl", "--parallel",   "--parallel-max", "5",
                                     "--silent",      "--show-error", "--fail"};
    for (std::size_t i = 0; i < vecResources.size(); ++i) {
        vecArgs.push_back("-o");
        vecArgs.push_back(output.file("file" + std::to_string(i)));
        vecArgs.push_back(server.url(kVersion + "/" + vecResources[i].strName));
    }
    const auto start = Clock::now();
    ChildProcess curl(vecArgs, output.path(), output.file("curl.log"));
    const auto optStatus = curl.waitExit(120000);
    const double dSeconds = secondsSince(start);
    if (!optStatus || *optStatus != 0) {
        throw std::runtime_error("curl failed (status " + std::to_string(optStatus.value_or(-1)) + ")");
    }
    for (std::size_t i = 0; i < vecResources.size(); ++i) {
        if (fs::file_size(output.file("file" + std::to_string(i))) != vecResources[i].nSize) {
            throw std::runtime_error("curl fetched a wrong size for " + vecResources[i].strName);
        }
    }
    return dSeconds;
}

struct HelperTimes
{
    double dTotal;     // to the last byte of the last reply
    double dLastSmall; // to the last byte of the last reply of a small file
};

// The service with an empty cache, every resource requested at once on one connection; seconds from the
// requests to the replies. Every reply is checked against the served file.
HelperTimes helperSeconds(const NginxServer& server, const std::vector<Resource>& vecResources,
                          const std::map<std::string, std::unique_ptr<MappedFile>>& mapServed)
{
    HelperInstallation installation;
    installation.start();
    LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    std::string strRequests;
    for (const Resource& resource : vecResources) {
        strRequests += LoopbackClient::frame("getfile," + resource.strName + "," + server.url(kVersion + "/"));
    }

    ReplyParser parser;
    const MappedFile* pCurrent = nullptr;
    std::size_t nOffset = 0;
    std::size_t nReplies = 0;
    parser.onHeader = [&](const std::string& strName, uint32_t nLength) {
        const auto it = mapServed.find(strName);
        if (it == mapServed.end() || nLength != it->second->size()) {
            throw std::runtime_error("unexpected reply for '" + strName + "' of " + std::to_string(nLength) +
                                     " bytes (a failed download is answered with 1 byte)");
        }
        pCurrent = it->second.get();
        nOffset = 0;
    };
    parser.onBody = [&](const char* pData, std::size_t nSize) {
        pCurrent->check(nOffset, pData, nSize);
        nOffset += nSize;
    };
    Clock::time_point start;
    double dLastSmall = 0;
    parser.onEnd = [&] {
        ++nReplies;
        if (pCurrent->size() == kSmallSize) {
            dLastSmall = secondsSince(start);
        }
    };

    std::vector<char> vecBuffer(std::size_t(4) << 20);
    start = Clock::now();
    client.sendAll(strRequests);
    while (nReplies < vecResources.size()) {
        const std::size_t nRead = client.receive(vecBuffer.data(), vecBuffer.size(), 30000);
        if (nRead == 0) {
            throw std::runtime_error("no reply for 30 s; " + std::to_string(nReplies) + " replies so far");
        }
        parser.feed(vecBuffer.data(), nRead);
    }
    const double dSeconds = secondsSince(start);
    const int nStatus = installation.stop();
    if (nStatus != 1) {
        throw std::runtime_error("quorrel did not end with status 1 after the launcher ended (" +
                                 std::to_string(nStatus) + ")");
    }
    return {dSeconds, dLastSmall};
}

// Seconds one committed single-row insert takes in a fresh version store on this disk, with SQLite's default
// journal and sync settings (as the service writes its version after each download), or with the settings
// given. The service writes its versions one after another under one lock, so this bounds how many
// downloads it finishes a second when the disk is slow to sync.
double versionCommitSeconds(const char* szSettings = "")
{
    TempFolder folder("zq-bench-commit");
    sqlite3* pDb = nullptr;
    const std::string strFile = folder.file("resdata.s3db");
    if (sqlite3_open(strFile.c_str(), &pDb) != SQLITE_OK) {
        sqlite3_close(pDb);
        throw std::runtime_error("cannot open " + strFile);
    }
    sqlite3_exec(pDb, szSettings, nullptr, nullptr, nullptr);
    sqlite3_exec(pDb,
                 "CREATE TABLE resource_version(_ID INTEGER PRIMARY KEY, name TEXT NOT NULL, version TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    std::vector<double> vecSeconds;
    for (int i = 0; i < kCommitSamples; ++i) {
        const std::string strSql =
            "INSERT INTO resource_version(name, version) VALUES('res/dl/f" + std::to_string(i) + ".bin', 'v1')";
        const auto start = Clock::now();
        sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr);
        vecSeconds.push_back(secondsSince(start));
    }
    sqlite3_close(pDb);
    return median(vecSeconds);
}

void run(Report& report)
{
    const std::vector<Resource> vecResources = resources();
    TempFolder site("zq-bench-site");
    std::map<std::string, std::unique_ptr<MappedFile>> mapServed;
    fs::create_directories(site.file(kVersion + "/dl"));
    uint32_t nSeed = 0;
    for (const Resource& resource : vecResources) {
        const std::string strPath = site.file(kVersion + "/" + resource.strName);
        writePatternFile(strPath, resource.nSize, ++nSeed);
        mapServed[resource.strName] = std::make_unique<MappedFile>(strPath);
    }
    NginxServer server(site.path());

    ::sync();
    const double dCommitBefore = versionCommitSeconds();
    std::vector<double> vecCurl;
    std::vector<double> vecHelper;
    std::vector<double> vecLastSmall;
    // Alternating rounds, so that both sides meet the same state of the machine. Each round of the service is
    // a service started afresh with an empty cache: nothing of its memory is in use yet, which on these
    // machines makes its first large replies the slowest.
    const auto rounds = [&](std::vector<double>& vecCurlRounds, std::vector<double>& vecHelperRounds,
                            std::vector<double>& vecLastSmallRounds) {
        for (int i = 0; i < kRounds; ++i) {
            // Each side starts with nothing of the other's left to write back: on ext4 a sync of one file (as
            // the version store commits) waits for the data written before it, here hundreds of megabytes.
            ::sync();
            vecCurlRounds.push_back(curlSeconds(server, vecResources));
            ::sync();
            const HelperTimes times = helperSeconds(server, vecResources, mapServed);
            vecHelperRounds.push_back(times.dTotal);
            vecLastSmallRounds.push_back(times.dLastSmall);
        }
    };
    rounds(vecCurl, vecHelper, vecLastSmall);

    std::vector<double> vecBusyCurl;
    std::vector<double> vecBusyHelper;
    std::vector<double> vecBusyLastSmall;
    double dBusyCommit = 0;
    {
        TempFolder disk("zq-bench-disk");
        DiskWriter writer(disk.path());
        dBusyCommit = versionCommitSeconds();
        rounds(vecBusyCurl, vecBusyHelper, vecBusyLastSmall);
    }

    const double dCommit = (dCommitBefore + versionCommitSeconds()) / 2;
    const double dCommitWal = versionCommitSeconds("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    const double dCurl = median(vecCurl);
    const double dHelper = median(vecHelper);
    const auto nReplies = static_cast<int>(vecResources.size());
    const double dFloor = kTick * ((nReplies + kRepliesPerTick - 1) / kRepliesPerTick);
    const double dBase = std::max(dCurl, dFloor);
    report.figure("curl --parallel --parallel-max 5", dCurl, "s", "peer, median of the rounds: " + roundList(vecCurl));
    report.figure("pacing floor", dFloor, "s", std::to_string(nReplies) + " replies at 10 per 50 ms tick");
    char szNote[160];
    std::snprintf(szNote, sizeof szNote, "ratio %.3f of max(curl, floor); median of the rounds: %s", dHelper / dBase,
                  roundList(vecHelper).c_str());
    report.figure("reference: version-store commit", 1000 * dCommit, "ms",
                  "this disk, now; x " + std::to_string(nReplies) + " downloads = " + fixed(nReplies * dCommit) +
                      " s in a row");
    report.figure("reference: commit in WAL mode", 1000 * dCommitWal, "ms",
                  "the same with journal_mode=WAL, synchronous=NORMAL");
    report.figure("quorrel, to last 64 KiB reply", median(vecLastSmall), "s",
                  "median; per round " + roundList(vecLastSmall) + "; the 50 MiB replies follow");
    report.atMost("quorrel, request to last reply", dHelper, 1.25 * dBase, "s", szNote);

    const double dBusyCurl = median(vecBusyCurl);
    const double dBusyHelper = median(vecBusyHelper);
    const double dBusyBase = std::max(dBusyCurl, dFloor);
    report.figure("busy disk: curl", dBusyCurl, "s",
                  "peer, a second process writing and syncing throughout; " + roundList(vecBusyCurl));
    report.figure("busy disk: commit, full sync", 1000 * dBusyCommit, "ms",
                  "reference: one committed insert with SQLite's default journal, this disk, now");
    std::snprintf(szNote, sizeof szNote, "ratio %.3f of max(curl, floor); median of the rounds: %s",
                  dBusyHelper / dBusyBase, roundList(vecBusyHelper).c_str());
    report.figure("busy disk: quorrel, to last 64 KiB", median(vecBusyLastSmall), "s",
                  "median; per round " + roundList(vecBusyLastSmall));
    report.atMost("busy disk: quorrel, to last reply", dBusyHelper, 1.25 * dBusyBase, "s", szNote);
}

} // namespace

int main()
{
    Report report("downloads");
    try {
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
