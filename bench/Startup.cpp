// Start-up with a large version store: how long the resource owner takes to load 100,000 version rows from
// resdata.s3db, measured in this process on the service's own code, beside the same start on an empty store;
// and, for the whole program, the time from starting quorrel to its first reply for a cached file.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "HelperInstallation.h"
#include "LoopbackClient.h"
#include "Pattern.h"
#include "ReplyParser.h"
#include "Report.h"
#include "ResManager.h"

using namespace bench;
using testsupport::LoopbackClient;
using testsupport::ReplyParser;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100000;
constexpr int kRounds = 3;
const std::string kCachedName = "ui/main.swf";
const std::string kVersion = "v42";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 100,000 rows of plausible cache paths and versions, the cached file's among them.
std::vector<std::pair<std::string, std::string>> versionRows()
{
    std::vector<std::pair<std::string, std::string>> vecRows;
    vecRows.reserve(kRows);
    for (int i = 0; vecRows.size() + 1 < kRows; ++i) {
        vecRows.emplace_back("res/scene" + std::to_string(i / 1000) + "/asset" + std::to_string(i) + ".swf",
                             "r" + std::to_string(100000 + i % 977));
    }
    vecRows.emplace_back("res/" + kCachedName, kVersion);
    return vecRows;
}

// Switches the working folder for as long as it lives: the resource owner opens resdata.s3db there.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& strPath) : m_strPrevious(std::filesystem::current_path().string())
    {
        if (::chdir(strPath.c_str()) != 0) {
            throw std::runtime_error("cannot enter " + strPath);
        }
    }
    ~WorkingFolder() { [[maybe_unused]] int nResult = ::chdir(m_strPrevious.c_str()); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string m_strPrevious;
};

// Seconds that ResManager::start takes in the installation's folder: five workers started, the transfer
// library checked, the version store opened and every row loaded.
double resourceOwnerStartSeconds(const HelperInstallation& installation)
{
    WorkingFolder folder(installation.path());
    ResManager manager([] { return pid_t{1}; });
    const auto start = Clock::now();
    manager.start();
    const double dSeconds = secondsSince(start);
    manager.stop();
    return dSeconds;
}

// Seconds from starting the program to the last byte of its reply for the cached file, which it serves from
// the cache only once its version was loaded.
double programFirstReplySeconds(HelperInstallation& installation, const std::string& strContent)
{
    const auto start = Clock::now();
    installation.start();
    LoopbackClient client = LoopbackClient::connectTo(HelperInstallation::kResourcePort);
    client.sendAll(LoopbackClient::frame("getfile," + kCachedName + ",http://127.0.0.1:9/r/" + kVersion + "/"));
    ReplyParser parser;
    std::string strBody;
    bool bDone = false;
    parser.onBody = [&](const char* pData, std::size_t nSize) { strBody.append(pData, nSize); };
    parser.onEnd = [&] { bDone = true; };
    char buffer[64 * 1024];
    while (!bDone) {
        const std::size_t nRead = client.receive(buffer, sizeof buffer, 10000);
        if (nRead == 0) {
            throw std::runtime_error("no reply from quorrel within 10 s");
        }
        parser.feed(buffer, nRead);
    }
    const double dSeconds = secondsSince(start);
    if (strBody != strContent) {
        throw std::runtime_error("quorrel did not answer with the cached file: its version was not loaded");
    }
    const int nStatus = installation.stop();
    if (nStatus != 1) {
        throw std::runtime_error("quorrel did not end with status 1 after the launcher ended (" +
                                 std::to_string(nStatus) + ")");
    }
    return dSeconds;
}

void run(Report& report)
{
    const std::string strContent = patternBytes(4096, 7);
    HelperInstallation empty;
    empty.cacheFile(kCachedName, strContent, kVersion);
    HelperInstallation large;
    std::filesystem::create_directories(large.file("res/ui"));
    writeFile(large.file("res/" + kCachedName), strContent);
    large.recordVersions(versionRows());

    std::vector<double> vecEmpty;
    std::vector<double> vecLarge;
    std::vector<double> vecProgramEmpty;
    std::vector<double> vecProgramLarge;
    for (int i = 0; i < kRounds; ++i) {
        vecEmpty.push_back(resourceOwnerStartSeconds(empty));
        vecLarge.push_back(resourceOwnerStartSeconds(large));
    }
    for (int i = 0; i < kRounds; ++i) {
        vecProgramEmpty.push_back(programFirstReplySeconds(empty, strContent));
        vecProgramLarge.push_back(programFirstReplySeconds(large, strContent));
    }

    report.figure("ResManager::start, 1 row", 1000 * median(vecEmpty), "ms", "in process, median of the rounds");
    report.atMost("ResManager::start, 100,000 rows", median(vecLarge), 0.5, "s",
                  "in process, median of the rounds; ratio " + fixed(median(vecLarge) / median(vecEmpty), 1) +
                      " of 1 row");
    report.figure("start to first reply, 1 row", 1000 * median(vecProgramEmpty), "ms", "whole program, median");
    report.figure("start to first reply, 100k rows", 1000 * median(vecProgramLarge), "ms",
                  "whole program, median; the versions load before the first tick");
}

} // namespace

int main()
{
    Report report("startup");
    try {
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
