#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "DownloadTask.h"
#include "ProcessWatch.h"
#include "ResourceFileReader.h"
#include "ResourceResult.h"
#include "sql/Database.h"

class ISocket;

// The service's resource owner. It answers resource requests from the cache folder "res/", hands
// transfers to five download workers, keeps the version of every cached file (in memory and in table
// resource_version of resdata.s3db) and applies the service's exit rule.
//
// Threads: the public operations run on the main thread. The workers run workerProc and download.
// Three locks guard what both sides touch, and no thread ever holds two of them at once:
//   m_mutexDownload  m_queueDownload and m_bRunning (with m_condDownload, on which idle workers wait)
//   m_mutexFinished  m_queueFinished
//   m_mutexVersion   m_mapResVersion and every use of m_DB after start
// m_mapDownloading, m_queueWaiting, m_mapSocket and the reply reader belong to the main thread alone.
class ResManager
{
public:
    // The process-wide instance, created on first use.
    static ResManager& instance();

    // fnFindLoader returns the id of a running launcher or 0; by default the process named "loader" is
    // watched. Tests pass their own.
    explicit ResManager(std::function<pid_t()> fnFindLoader = nullptr);
    // Stops the workers when stop was not called.
    ~ResManager();
    ResManager(const ResManager&) = delete;
    ResManager& operator=(const ResManager&) = delete;

    // Main thread, from the port owner: a resource connection was accepted or found closed. Only
    // registered connections receive replies.
    void onSocketAccept(ISocket* pSocket);
    void onSocketClose(ISocket* pSocket);
    // Main thread, from the port owner: one framed request. strVersion is the last "/" piece of strURL;
    // both are empty for a two-field request.
    void onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                   std::string strVersion);

    // Main thread, from the tick loop: starts the workers and opens the version store.
    bool start();
    // Main thread, once per tick: the exit rule, then up to ten finished results and ten waiting requests.
    void poll();
    // Main thread, at shutdown: lets running transfers end, joins the workers, abandons queued tasks.
    void stop();

private:
    static constexpr int kWorkerCount = 5;
    static constexpr uint32_t kMaxRetry = 5;
    static constexpr int kRepliesPerTick = 10;

    // Main thread.
    bool needDownload(const std::string& strFileNameWithPath, const std::string& strVersion);
    void sendResource(ISocket* pSocket, const std::string& strLocalPath, const std::string& strLocalPathWithPre,
                      bool bSuccess);
    pid_t findLoaderProcess();
    bool loadVersions();
    void removeTemporaryFiles();
    void joinWorkers();

    // Workers.
    void workerProc(int nIndex);
    void runTask(const DownloadTask& task);
    bool download(ISocket* pSocket, const std::string& strURL, const std::string& strLocalPath,
                  const std::string& strLocalPathWithPre, const std::string& strVersion, uint32_t nRetry);
    // Called with m_mutexVersion held.
    bool saveVersion(const std::string& strLocalPathWithPre, const std::string& strVersion);
    // Clears the recorded version of a cache file about to be replaced.
    void forgetVersion(const std::string& strLocalPathWithPre);

    // Either thread.
    void pushFinished(ResourceResult result);
    void pushDownload(DownloadTask task);

    struct CurlCleanup
    {
        void operator()(CURL* pCurl) const { curl_easy_cleanup(pCurl); }
    };

    std::unique_ptr<CURL, CurlCleanup> m_pCurl;
    sql::Database m_DB;
    std::map<std::string, std::string> m_mapResVersion;
    bool m_bRunning = false;
    std::vector<std::thread> m_threadGroup;
    std::deque<DownloadTask> m_queueDownload;
    std::deque<ResourceResult> m_queueFinished;
    std::deque<ResourceResult> m_queueWaiting;
    std::set<std::string> m_mapDownloading; // paths with a transfer queued or running
    std::set<ISocket*> m_mapSocket;         // open resource connections
    std::mutex m_mutexVersion;
    std::mutex m_mutexDownload;
    std::mutex m_mutexFinished;
    std::condition_variable m_condDownload;

    ProcessWatch m_loaderWatch;
    std::function<pid_t()> m_fnFindLoader;
    ResourceFileReader m_fileReader;
};
