#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
#include "util/Mutex.h"
#include "util/OwnerThread.h"

class ISocket;
class ResourceTransfer;

// The service's resource owner. It answers resource requests from the cache folder "res/", hands
// transfers to five download workers, keeps the version of every cached file (in memory and in table
// resource_version of resdata.s3db) and applies the service's exit rule.
//
// Threads: the public operations run on the main thread. The workers run workerProc and download.
// These locks guard what both sides touch; none is held while another is taken, except that a worker
// holds a name of m_setReplacing (not a lock the main thread ever waits for) across its store writes:
//   m_mutexDownload  m_queueDownload and m_bRunning (with m_condDownload, on which idle workers wait)
//   m_mutexFinished  m_queueFinished
//   m_mutexVersion   m_mapResVersion; held only for a look-up or a change of the map, never across disk
//                    work, so the main thread never waits for a store write
//   m_mutexStore     every use of m_DB after start (workers only)
//   m_mutexNames     m_setReplacing (with m_condNames): the cache paths a worker is replacing right now
// m_mapDownloading, m_queueWaiting, m_mapSocket, the reply queues and the reply reader belong to the main thread
// alone. No reply reads a large file on this thread: the connection sends it from the file (ISocket::sendFile).
// Clang's -Wthread-safety checks the locks (GUARDED_BY); debug builds check that every public operation
// runs on the thread that made the object (m_ownerThread).
//
// A cache file and its recorded version always agree. A worker replaces a file as one step with
// respect to every other worker (it holds the path in m_setReplacing): it empties the record, durably,
// before the rename, and records the new version after it. When the record cannot be emptied (the store
// cannot be written) the old file and its record stay and the requester gets the unavailable marker.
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
    // Main thread, from the port owner: false while the connection has kMaxUnansweredRequests requests not yet
    // answered. Its further requests are then left unread until replies have gone out, so a client that sends
    // faster than it is answered holds a bounded share of the queues, and of the wait of everyone else's
    // requests behind them.
    bool acceptsRequests(ISocket* pSocket) const;

    // Main thread, from the tick loop: starts the workers and opens the version store.
    bool start();
    // Main thread, once per tick: the exit rule, then up to ten finished results and ten waiting requests.
    // Once no launcher runs, running transfers are aborted and queued ones dropped, and the service ends.
    void poll();
    // Main thread, at shutdown: aborts running transfers (their temporary files are removed), joins the
    // workers, abandons queued tasks.
    void stop();

    // How long a store write waits for a lock held by another program before it gives up.
    static constexpr int kBusyTimeoutMs = 2000;

private:
    static constexpr int kWorkerCount = 5;
    static constexpr uint32_t kMaxRetry = 5;
    static constexpr int kRepliesPerTick = 10;

public:
    // Requests of one connection that may wait for their answers at once: more than a game client asks for at a
    // time (all its files of a scene in one write), and a bound on what a client that never stops asking holds.
    // Replies are taken in turn from the connections, so how many of them wait delays no other connection.
    static constexpr std::size_t kMaxUnansweredRequests = 256;

    // Reply bytes a connection may leave unread before it gets no further reply and is closed. A reply of
    // any size is sent while less than this waits, so a connection holds at most this plus one reply in
    // memory. A large file being sent counts as ISocket::kQueuedFileWeight (it holds a descriptor, not its
    // bytes), so a client may ask for several large files in a row, and holds at most 64 files open.
    static constexpr uint64_t kMaxQueuedReplyBytes = uint64_t(64) << 20;

private:
    // Main thread.
    bool needDownload(const std::string& strFileNameWithPath, const std::string& strVersion) EXCLUDES(m_mutexVersion);
    void sendResource(ISocket* pSocket, const std::string& strLocalPath, const std::string& strLocalPathWithPre,
                      bool bSuccess, const std::string& strVersion = std::string());
    void sendMarker(ISocket* pSocket);
    // True when the connection is open and is the one the record was made for.
    bool isOpen(ISocket* pSocket, uint64_t nConnection) const;
    // Moves the results the workers and the requests finished to their connections' reply queues; those of a
    // closed connection are settled at once.
    void stageFinished() EXCLUDES(m_mutexFinished);
    // A result has been answered, or dropped: its request is no longer counted, its transfer's mark goes.
    void settle(const ResourceResult& result);
    // A request of the connection was kept for an answer, or its record has left the queues.
    void countRequest(uint64_t nConnection);
    void countAnswer(uint64_t nConnection);
    // False (and the connection closed, with one log line) when a client lets replies pile up unread.
    bool takesMoreReplies(ISocket* pSocket);
    bool recordedVersionIs(const std::string& strLocalPathWithPre, const std::string& strVersion)
        EXCLUDES(m_mutexVersion);
    pid_t findLoaderProcess();
    // False when the store is not open or cannot be read; bTableMissing tells a store without the table.
    bool loadVersions(bool& bTableMissing) EXCLUDES(m_mutexVersion);
    void removeTemporaryFiles() EXCLUDES(m_mutexVersion);
    void joinWorkers() EXCLUDES(m_mutexDownload);

    // Workers.
    void workerProc(int nIndex) EXCLUDES(m_mutexDownload);
    void runTask(const DownloadTask& task);
    bool download(ISocket* pSocket, const std::string& strURL, const std::string& strLocalPath,
                  const std::string& strLocalPathWithPre, const std::string& strVersion, uint32_t nRetry,
                  uint64_t nConnection);
    // Puts a received file in place of the cache file and records its version; false when the file must
    // not be served (the store could not be written before a replacement, or the rename failed).
    bool install(ResourceTransfer& transfer, const std::string& strLocalPathWithPre, const std::string& strVersion)
        EXCLUDES(m_mutexVersion, m_mutexNames);
    // Store writes, each under m_mutexStore; false when the store is not open or the write failed.
    bool saveVersion(const std::string& strLocalPathWithPre, const std::string& strVersion) EXCLUDES(m_mutexStore);
    // Empties the recorded version of a cache file about to be replaced, flushed to the disk before it
    // returns true.
    bool forgetVersion(const std::string& strLocalPathWithPre) EXCLUDES(m_mutexStore);
    // Main thread, at start: table and index where missing, write-ahead log.
    void prepareStore(bool bTableMissing) EXCLUDES(m_mutexStore);
    static int onBusy(void* pContext, int nCount);

    // Either thread.
    void pushFinished(ResourceResult result) EXCLUDES(m_mutexFinished);
    void pushDownload(DownloadTask task) EXCLUDES(m_mutexDownload);

    struct CurlCleanup
    {
        void operator()(CURL* pCurl) const { curl_easy_cleanup(pCurl); }
    };

    std::unique_ptr<CURL, CurlCleanup> m_pCurl;
    // Opened and prepared at start, before any worker has a task; after that used under m_mutexStore. The
    // analysis cannot tell the two times apart, so the member carries no GUARDED_BY.
    sql::Database m_DB;
    std::map<std::string, std::string> m_mapResVersion GUARDED_BY(m_mutexVersion);
    bool m_bRunning GUARDED_BY(m_mutexDownload) = false;
    // Set once the service is stopping: running transfers and store waits see it and end.
    std::atomic<bool> m_bStopping{false};
    std::vector<std::thread> m_threadGroup;
    std::deque<DownloadTask> m_queueDownload GUARDED_BY(m_mutexDownload);
    std::deque<ResourceResult> m_queueFinished GUARDED_BY(m_mutexFinished);
    std::deque<ResourceResult> m_queueWaiting;
    // Finished results by connection number, each in the order they finished, and the connections that have
    // some in the order of their turns (each appears once).
    std::map<uint64_t, std::deque<ResourceResult>> m_mapReplies;
    std::deque<uint64_t> m_queueTurns;
    std::set<std::string> m_mapDownloading; // paths with a transfer queued or running
    // Open resource connections, each with a number of its own: the net library frees released socket
    // objects, so an address can come back for a later connection while records of the earlier one wait.
    std::map<ISocket*, uint64_t> m_mapSocket;
    uint64_t m_nLastConnection = 0;
    // Requests of an open connection (by its number) kept and not yet answered; no entry when there are none.
    std::map<uint64_t, std::size_t> m_mapUnanswered;
    Mutex m_mutexVersion;
    Mutex m_mutexDownload;
    Mutex m_mutexFinished;
    Mutex m_mutexStore;
    Mutex m_mutexNames;
    std::condition_variable m_condDownload;
    std::condition_variable m_condNames;
    std::set<std::string> m_setReplacing GUARDED_BY(m_mutexNames);
    bool m_bWriteAheadLog GUARDED_BY(m_mutexStore) = false; // the store runs in WAL mode; set at start

    ProcessWatch m_loaderWatch;
    std::function<pid_t()> m_fnFindLoader;
    ResourceFileReader m_fileReader;
    OwnerThread m_ownerThread;
};
