// The launcher's update download: UpdateDownloadWorker, driven in this process on the launcher's own code
// (loader_core) as the update dialog drives it, fetching a few large and many small files from a local
// HTTP server into a temporary installation folder; beside curl fetching the same addresses one after
// another over one connection. Every downloaded file is compared with the served one, byte for byte, so
// that a broken run cannot pass for a fast one.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "ChildProcess.h"
#include "HelperInstallation.h"
#include "MappedFile.h"
#include "NginxServer.h"
#include "Pattern.h"
#include "Report.h"
#include "TempFolder.h"
#include "UpdateDownloadView.h"
#include "UpdateDownloadWorker.h"
#include "UpdateInfo.h"

using namespace bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kLargeCount = 3;
constexpr std::size_t kLargeSize = std::size_t(64) << 20;
constexpr int kSmallCount = 100;
constexpr std::size_t kSmallSize = std::size_t(64) << 10;
constexpr int kRounds = 9;
const std::string kVersion = "1.0.1";

struct UpdateFile
{
    std::string strName; // as update.ini lists it: relative to the installation folder
    std::size_t nSize;
    std::string strDigest; // SHA-256, lower-case hex
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string sha256Hex(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(pContext.get(), EVP_sha256(), nullptr);
    std::vector<char> vecBuffer(std::size_t(1) << 20);
    while (file.read(vecBuffer.data(), static_cast<std::streamsize>(vecBuffer.size())) || file.gcount() > 0) {
        EVP_DigestUpdate(pContext.get(), vecBuffer.data(), static_cast<std::size_t>(file.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned nLength = 0;
    EVP_DigestFinal_ex(pContext.get(), digest, &nLength);
    std::string strHex;
    for (unsigned i = 0; i < nLength; ++i) {
        char szByte[3];
        std::snprintf(szByte, sizeof szByte, "%02x", digest[i]);
        strHex += szByte;
    }
    return strHex;
}

// Throws unless the file holds exactly the served bytes.
void checkFile(const std::string& strPath, const MappedFile& served, const std::string& strWho)
{
    std::error_code error;
    const auto nSize = fs::file_size(strPath, error);
    if (error || nSize != served.size()) {
        throw std::runtime_error(strWho + ": " + strPath + " is missing or has the wrong size");
    }
    std::ifstream file(strPath, std::ios::binary);
    std::vector<char> vecBuffer(std::size_t(1) << 20);
    std::size_t nOffset = 0;
    while (file.read(vecBuffer.data(), static_cast<std::streamsize>(vecBuffer.size())) || file.gcount() > 0) {
        const auto nRead = static_cast<std::size_t>(file.gcount());
        served.check(nOffset, vecBuffer.data(), nRead);
        nOffset += nRead;
    }
}

// The view of a window that shows nothing: the download's lines and progress go nowhere, as fast as a
// window could take them.
class SilentView : public UpdateDownloadView
{
public:
    bool HasControls() const override { return true; }
    void InsertLine(int, const std::string&) override {}
    void SetProgress(const UpdateProgress&) override {}
    void PostUpdateDone(bool bSuccess) override { m_optDone = bSuccess; }

    std::optional<bool> m_optDone;
};

// curl fetching every address one after another into its own file in a fresh folder, over one connection;
// seconds from start to exit. Checks that it used one connection and fetched every byte.
double curlSeconds(const std::vector<UpdateFile>& vecFiles, const NginxServer& server,
                   const std::map<std::string, std::unique_ptr<MappedFile>>& mapServed)
{
    TempFolder output("zq-bench-curl");
    // One line per transfer: the connections it had to open (0 when it reused one).
    std::vector<std::string> vecArgs{"/usr/bin/curl", "--silent",    "--show-error",
                                     "--fail",        "--write-out", "%{num_connects}\\n"};
    for (std::size_t i = 0; i < vecFiles.size(); ++i) {
        vecArgs.push_back("-o");
        vecArgs.push_back(output.file("file" + std::to_string(i)));
        vecArgs.push_back(server.url(kVersion + "/" + vecFiles[i].strName));
    }
    const std::string strLog = output.file("curl.log");
    const auto start = Clock::now();
    ChildProcess curl(vecArgs, output.path(), strLog);
    const auto optStatus = curl.waitExit(120000);
    const double dSeconds = secondsSince(start);
    if (!optStatus || *optStatus != 0) {
        throw std::runtime_error("curl failed (status " + std::to_string(optStatus.value_or(-1)) + ")");
    }
    std::ifstream log(strLog);
    int nConnections = 0;
    int nTransfers = 0;
    for (std::string strLine; std::getline(log, strLine); ++nTransfers) {
        nConnections += std::stoi(strLine);
    }
    if (nTransfers != static_cast<int>(vecFiles.size()) || nConnections != 1) {
        throw std::runtime_error("curl made " + std::to_string(nTransfers) + " transfers on " +
                                 std::to_string(nConnections) + " connections");
    }
    for (std::size_t i = 0; i < vecFiles.size(); ++i) {
        checkFile(output.file("file" + std::to_string(i)), *mapServed.at(vecFiles[i].strName), "curl");
    }
    return dSeconds;
}

// The worker in a fresh installation folder at version 1.0.0 (its working folder for the run, as the
// launcher's is); seconds for the whole run, from the first request to the recorded version. With
// bDigests, the update lists each file's SHA-256, which the worker then checks.
double workerSeconds(const std::vector<UpdateFile>& vecFiles, const NginxServer& server,
                     const std::map<std::string, std::unique_ptr<MappedFile>>& mapServed, bool bDigests)
{
    TempFolder installation("zq-bench-update");
    ChildProcess tool({programFolder() + "/zanthora-db", "init-config", "cfgdata.s3db", "--version", "1.0.0"},
                      installation.path());
    if (tool.waitExit(30000).value_or(-1) != 0) {
        throw std::runtime_error("zanthora-db init-config failed");
    }
    UpdateInfo info;
    info.version = kVersion;
    for (const UpdateFile& file : vecFiles) {
        info.files.push_back(file.strName);
        info.fileUrls[file.strName] = server.url(kVersion + "/" + file.strName);
        if (bDigests) {
            info.fileDigests[file.strName] = file.strDigest;
        }
    }
    SilentView view;
    const fs::path previous = fs::current_path();
    fs::current_path(installation.path());
    const auto start = Clock::now();
    UpdateDownloadWorker worker(info, view);
    worker.Run();
    const double dSeconds = secondsSince(start);
    fs::current_path(previous);
    if (view.m_optDone != std::optional<bool>(true)) {
        throw std::runtime_error("the update download failed");
    }
    for (const UpdateFile& file : vecFiles) {
        checkFile(installation.file(file.strName + ".update"), *mapServed.at(file.strName), "worker");
    }
    ChildProcess get({programFolder() + "/zanthora-db", "get", "cfgdata.s3db", "info_app_version"}, installation.path(),
                     installation.file("version.txt"));
    get.waitExit(30000);
    std::ifstream version(installation.file("version.txt"));
    std::string strVersion;
    std::getline(version, strVersion);
    if (strVersion != kVersion) {
        throw std::runtime_error("the worker recorded version '" + strVersion + "'");
    }
    return dSeconds;
}

std::string throughputNote(double dSeconds, double dMiB, const std::string& strRounds)
{
    return fixed(dMiB / dSeconds, 1) + " MiB/s; median of the rounds: " + strRounds;
}

void run(Report& report)
{
    TempFolder site("zq-bench-update-site");
    fs::create_directories(site.file(kVersion));
    std::vector<UpdateFile> vecFiles;
    for (int i = 0; i < kLargeCount; ++i) {
        vecFiles.push_back({"large" + std::to_string(i) + ".bin", kLargeSize, ""});
    }
    for (int i = 0; i < kSmallCount; ++i) {
        vecFiles.push_back({"small" + std::to_string(i) + ".bin", kSmallSize, ""});
    }
    std::map<std::string, std::unique_ptr<MappedFile>> mapServed;
    uint32_t nSeed = 0;
    std::size_t nTotal = 0;
    for (UpdateFile& file : vecFiles) {
        const std::string strPath = site.file(kVersion + "/" + file.strName);
        writePatternFile(strPath, file.nSize, ++nSeed);
        file.strDigest = sha256Hex(strPath);
        mapServed[file.strName] = std::make_unique<MappedFile>(strPath);
        nTotal += file.nSize;
    }
    const double dMiB = static_cast<double>(nTotal) / (1024.0 * 1024.0);
    NginxServer server(site.path());

    std::vector<double> vecCurl;
    std::vector<double> vecWorker;
    std::vector<double> vecDigests;
    // Alternating rounds, so that all three meet the same state of the machine; each starts with nothing
    // of the others' writes left to go to the disk.
    for (int i = 0; i < kRounds; ++i) {
        ::sync();
        vecCurl.push_back(curlSeconds(vecFiles, server, mapServed));
        ::sync();
        vecWorker.push_back(workerSeconds(vecFiles, server, mapServed, false));
        ::sync();
        vecDigests.push_back(workerSeconds(vecFiles, server, mapServed, true));
    }

    const double dCurl = median(vecCurl);
    const double dWorker = median(vecWorker);
    const double dDigests = median(vecDigests);
    const std::string strFiles = std::to_string(kLargeCount) + " x 64 MiB + " + std::to_string(kSmallCount) +
                                 " x 64 KiB = " + fixed(dMiB, 2) + " MiB";
    report.figure("files", dMiB, "MiB", strFiles + ", served by nginx on 127.0.0.1");
    report.figure("curl, one connection, in a row", dCurl, "s",
                  "peer; " + throughputNote(dCurl, dMiB, roundList(vecCurl)));
    report.figure("worker, no digests", dWorker, "s", throughputNote(dWorker, dMiB, roundList(vecWorker)));
    report.figure("worker, no digests: ratio", dCurl / dWorker, "x curl", "throughput ratio worker / curl");
    report.figure("worker, SHA-256 digests listed", dDigests, "s",
                  throughputNote(dDigests, dMiB, roundList(vecDigests)));
    report.figure("worker, digests listed: ratio", dCurl / dDigests, "x curl",
                  "throughput ratio; includes the SHA-256 of every file, read back after its download");
}

} // namespace

int main()
{
    Report report("update-dl");
    try {
        run(report);
    } catch (const std::exception& e) {
        report.error(e.what());
    }
    return report.finish();
}
