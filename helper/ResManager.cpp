#include "ResManager.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <sqlite3.h>

#include "CachePath.h"
#include "CheckLines.h"
#include "ResourceTransfer.h"
#include "ResourceVersionFields.h"
#include "ServiceSwitches.h"
#include "crash/CrashReporter.h"
#include "general.h"
#include "net.h"
#include "platform/Process.h"
#include "sql/Exception.h"
#include "sql/Record.h"
#include "sql/RecordSet.h"
#include "sql/SqlText.h"
#include "sql/Table.h"
#include "util/SplitString.h"
#include "util/UniqueResource.h"

static constexpr const char* kCheckModule = "helper/resmanager";

namespace {

constexpr const char* kVersionDatabase = "resdata.s3db";
constexpr const char* kVersionTable = "resource_version";
// A reply's data length is 32 bits: a larger file cannot be sent and is not read.
constexpr uint64_t kMaxReplyData = 0xFFFFFFFFull;

// True when the path names something that can be opened for reading and is not a folder.
bool IsFileExist(const std::string& strPath)
{
    const UniqueFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    struct stat status = {};
    return ::fstat(fd.get(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void sendLittleEndian(ISocket* pSocket, uint32_t nValue, uint32_t nWidth)
{
    char bytes[4];
    for (uint32_t i = 0; i < nWidth; ++i) {
        bytes[i] = static_cast<char>((nValue >> (8 * i)) & 0xFF);
    }
    pSocket->send(bytes, nWidth);
}

// Folders of a cache path split on "/": every piece but the last is a folder, created when missing.
// A folder that cannot be created shows up when the file inside it cannot be created.
void createFolders(const std::vector<std::string>& vecLocalPath)
{
    std::string strFolder = ".";
    for (std::size_t i = 0; i + 1 < vecLocalPath.size(); ++i) {
        strFolder += "/" + vecLocalPath[i];
        struct stat status = {};
        if (::stat(strFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            ::mkdir(strFolder.c_str(), 0755);
        }
    }
}

// Answers a task with the unavailable marker when download() leaves on one of its early returns, so
// that the path leaves the in-flight set and requests waiting for it are answered.
class FailureOnEarlyReturn
{
public:
    explicit FailureOnEarlyReturn(std::function<void()> fnFail) : m_fnFail(std::move(fnFail)) {}
    ~FailureOnEarlyReturn()
    {
        if (m_fnFail) {
            m_fnFail();
        }
    }
    FailureOnEarlyReturn(const FailureOnEarlyReturn&) = delete;
    FailureOnEarlyReturn& operator=(const FailureOnEarlyReturn&) = delete;

    void dismiss() { m_fnFail = nullptr; }

private:
    std::function<void()> m_fnFail;
};

// Holds one cache path in a set of paths being replaced; a second holder of the same path waits.
class ReplacingPath
{
public:
    // pSetPaths is guarded by mutex.
    ReplacingPath(Mutex& mutex, std::condition_variable& cond, std::set<std::string>* pSetPaths, std::string strPath)
        : m_mutex(mutex), m_cond(cond), m_pSetPaths(pSetPaths), m_strPath(std::move(strPath))
    {
        MutexLock lock(m_mutex);
        m_cond.wait(lock.native(), [this]() REQUIRES(m_mutex) { return m_pSetPaths->count(m_strPath) == 0; });
        m_pSetPaths->insert(m_strPath);
    }
    ~ReplacingPath()
    {
        {
            MutexLock lock(m_mutex);
            m_pSetPaths->erase(m_strPath);
        }
        m_cond.notify_all();
    }
    ReplacingPath(const ReplacingPath&) = delete;
    ReplacingPath& operator=(const ReplacingPath&) = delete;

private:
    Mutex& m_mutex;
    std::condition_variable& m_cond;
    std::set<std::string>* const m_pSetPaths PT_GUARDED_BY(m_mutex);
    std::string m_strPath;
};

// True when resource_version has its unique index on name.
bool hasNameIndex(sqlite3* pDb)
{
    bool bFound = false;
    sqlite3_exec(
        pDb, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'resource_version_name'",
        [](void* pContext, int, char**, char**) {
            *static_cast<bool*>(pContext) = true;
            return 0;
        },
        &bFound, nullptr);
    return bFound;
}

// Runs statements that return no rows; false (with SQLite's message logged) when one fails.
bool execStatements(sqlite3* pDb, const char* szStatements)
{
    char* szError = nullptr;
    if (sqlite3_exec(pDb, szStatements, nullptr, nullptr, &szError) == SQLITE_OK) {
        return true;
    }
    general::outputstdout("%s", szError != nullptr ? szError : sqlite3_errmsg(pDb));
    sqlite3_free(szError);
    return false;
}

} // namespace

ResManager& ResManager::instance()
{
    static ResManager s_instance;
    return s_instance;
}

ResManager::ResManager(std::function<pid_t()> fnFindLoader)
    : m_loaderWatch(platform::kLoaderImage), m_fnFindLoader(std::move(fnFindLoader))
{
    if (!m_fnFindLoader) {
        m_fnFindLoader = [this] { return m_loaderWatch.find(); };
    }
}

ResManager::~ResManager()
{
    joinWorkers();
}

// ---- Connections and requests (main thread) ----

void ResManager::onSocketAccept(ISocket* pSocket)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    IF_OK(m_mapSocket.find(pSocket) == m_mapSocket.end())
    {
        m_mapSocket.emplace(pSocket, ++m_nLastConnection);
    }
}

void ResManager::onSocketClose(ISocket* pSocket)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    // Queued records that name the socket stay queued; the poll finds the socket gone and sends nothing.
    const auto it = m_mapSocket.find(pSocket);
    IF_OK(m_mapSocket.find(pSocket) != m_mapSocket.end())
    {
        m_mapUnanswered.erase(it->second);
        m_mapSocket.erase(it);
    }
}

bool ResManager::acceptsRequests(ISocket* pSocket) const
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    const auto itConnection = m_mapSocket.find(pSocket);
    if (itConnection == m_mapSocket.end()) {
        return true; // its requests are dropped unanswered: nothing of them is kept
    }
    const auto it = m_mapUnanswered.find(itConnection->second);
    return it == m_mapUnanswered.end() || it->second < kMaxUnansweredRequests;
}

void ResManager::countRequest(uint64_t nConnection)
{
    if (nConnection != 0) {
        ++m_mapUnanswered[nConnection];
    }
}

void ResManager::countAnswer(uint64_t nConnection)
{
    const auto it = m_mapUnanswered.find(nConnection);
    if (it != m_mapUnanswered.end() && --it->second == 0) {
        m_mapUnanswered.erase(it);
    }
}

// The fields come by value, as IResourceOwner hands them over. NOLINTNEXTLINE(performance-unnecessary-value-param)
void ResManager::onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                           std::string strVersion)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    IF_NOT(pSocket);
    const auto itConnection = m_mapSocket.find(pSocket);
    const uint64_t nConnection = itConnection != m_mapSocket.end() ? itConnection->second : 0;
    if (strCommand == "initmd5") {
        return; // accepted, and deliberately without effect or reply
    }
    if (strCommand != "getfile" && strCommand != "regetfile") {
        return;
    }
    HELPER_DEBUG("request resource: [%s]%s", strVersion.c_str(), strLocalPath.c_str());

    std::string strLocalPathWithPre = CachePath::forName(strLocalPath);
    // Every request kept from here on gets exactly one answer (or is dropped with its connection).
    countRequest(nConnection);
    if (!CachePath::isConfined(strLocalPath)) {
        pushFinished({pSocket, std::move(strLocalPath), std::move(strLocalPathWithPre), false, {}, false, nConnection});
        return;
    }

    if (strCommand == "getfile" && !needDownload(strLocalPathWithPre, strVersion)) {
        // A transfer of the same path may be running (a "regetfile", or another version): its in-flight
        // mark stays, so that no second transfer of the path can start before it has ended.
        pushFinished({pSocket, std::move(strLocalPath), std::move(strLocalPathWithPre), true, std::move(strVersion),
                      false, nConnection});
        return;
    }

    if (m_mapDownloading.count(strLocalPathWithPre) != 0) {
        m_queueWaiting.push_back(
            {pSocket, std::move(strLocalPath), std::move(strLocalPathWithPre), false, {}, false, nConnection});
        return;
    }
    m_mapDownloading.insert(strLocalPathWithPre);
    pushDownload({pSocket, std::move(strLocalPath), std::move(strLocalPathWithPre), std::move(strURL),
                  std::move(strVersion), 0, nConnection});
}

bool ResManager::needDownload(const std::string& strFileNameWithPath, const std::string& strVersion)
{
    // Without a version (a two-field request) the cached file is answered as it is.
    IF_NOT(!strFileNameWithPath.empty() && !strVersion.empty(), false);
    if (!IsFileExist(strFileNameWithPath)) {
        return true;
    }
    MutexLock lock(m_mutexVersion);
    // The condition's text is the check line's text. NOLINTNEXTLINE(readability-redundant-string-cstr)
    IF_NOT(m_mapResVersion.find(strFileNameWithPath.c_str()) != m_mapResVersion.end(), true);
    // Versions are compared as exact text: a change of letter case is a new version.
    return m_mapResVersion.at(strFileNameWithPath) != strVersion;
}

// ---- The tick (main thread) ----

pid_t ResManager::findLoaderProcess()
{
    return m_fnFindLoader();
}

void ResManager::poll()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    if (findLoaderProcess() == 0) {
        // The launcher is gone, and with it the game that asked: the service ends now, whatever its
        // transfers are doing. Running transfers see the flag and abort (their temporary files go), queued
        // ones are dropped, and nothing more is answered.
        m_bStopping = true;
        std::size_t nQueued = 0;
        {
            MutexLock lock(m_mutexDownload);
            nQueued = m_queueDownload.size();
            m_queueDownload.clear();
        }
        if (nQueued != 0) {
            HELPER_DEBUG("exist download size: %d", static_cast<int>(nQueued));
        }
        HELPER_DEBUG("exit");
        {
            MutexLock lock(m_mutexFinished);
            m_queueFinished.clear();
        }
        m_mapReplies.clear();
        m_queueTurns.clear();
        m_queueWaiting.clear();
        g_bRunning = false;
    }

    // Ten replies a tick, taken in turn from the connections that have results waiting (each connection's own
    // in the order they finished): a client with many requests waiting delays nobody else's by more than its
    // turn.
    stageFinished();
    int nAnswered = 0;
    while (nAnswered < kRepliesPerTick && !m_queueTurns.empty()) {
        const uint64_t nConnection = m_queueTurns.front();
        m_queueTurns.pop_front();
        const auto it = m_mapReplies.find(nConnection);
        if (it == m_mapReplies.end()) {
            continue;
        }
        ResourceResult result = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) {
            m_mapReplies.erase(it);
        } else {
            m_queueTurns.push_back(nConnection);
        }
        // A connection closed since costs no reply of the ten.
        if (isOpen(result.pSocket, result.nConnection)) {
            sendResource(result.pSocket, result.strLocalPath, result.strLocalPathWithPre, result.bSuccess,
                         result.strVersion);
            ++nAnswered;
        }
        settle(result);
    }

    for (int i = 0; i < kRepliesPerTick && !m_queueWaiting.empty(); ++i) {
        ResourceResult waiting = std::move(m_queueWaiting.front());
        m_queueWaiting.pop_front();
        if (m_mapDownloading.count(waiting.strLocalPathWithPre) != 0) {
            m_queueWaiting.push_back(std::move(waiting));
            continue;
        }
        // A waiting request is answered with the marker whatever its transfer brought.
        if (isOpen(waiting.pSocket, waiting.nConnection)) {
            sendResource(waiting.pSocket, waiting.strLocalPath, waiting.strLocalPathWithPre, false);
        }
        countAnswer(waiting.nConnection);
    }
}

void ResManager::stageFinished()
{
    std::deque<ResourceResult> queueArrived;
    {
        MutexLock lock(m_mutexFinished);
        queueArrived.swap(m_queueFinished);
    }
    for (ResourceResult& result : queueArrived) {
        // Nobody is left to answer: the path's in-flight mark goes at once.
        if (!isOpen(result.pSocket, result.nConnection)) {
            settle(result);
            continue;
        }
        std::deque<ResourceResult>& queueReplies = m_mapReplies[result.nConnection];
        if (queueReplies.empty()) {
            m_queueTurns.push_back(result.nConnection);
        }
        queueReplies.push_back(std::move(result));
    }
}

void ResManager::settle(const ResourceResult& result)
{
    countAnswer(result.nConnection);
    if (result.bEndsTransfer) {
        m_mapDownloading.erase(result.strLocalPathWithPre);
    }
}

void ResManager::sendResource(ISocket* pSocket, const std::string& strLocalPath, const std::string& strLocalPathWithPre,
                              bool bSuccess, const std::string& strVersion)
{
    IF_NOT(pSocket);
    if (!takesMoreReplies(pSocket)) {
        return;
    }
    HELPER_DEBUG("return resource: [%d]%s", bSuccess ? 1 : 0, strLocalPathWithPre.c_str());

    // The name goes back up to its first NUL byte; its length must fit the 16-bit count.
    std::size_t nNameLength = std::strlen(strLocalPath.c_str());
    if (nNameLength > 0xFFFF) {
        nNameLength = 0xFFFF;
    }
    sendLittleEndian(pSocket, static_cast<uint32_t>(nNameLength), 2);
    pSocket->send(strLocalPath.data(), static_cast<uint32_t>(nNameLength));

    if (bSuccess && IsFileExist(strLocalPathWithPre)) {
        ResourceFileReader& isResource = m_fileReader;
        isResource.open(strLocalPathWithPre);
        IF_NOT(isResource.is_open());
        // The file now open is the one sent. A worker empties the recorded version before it renames a new
        // file over this path, so when the record still holds the version asked for, the open file is
        // that version's; otherwise it may already be the next one, and the marker goes out instead.
        const bool bCurrent = strVersion.empty() || recordedVersionIs(strLocalPathWithPre, strVersion);
        if (!bCurrent || isResource.fileSize() > kMaxReplyData) {
            isResource.close();
            sendMarker(pSocket);
            return;
        }
        const uint64_t nFileSize = isResource.fileSize();
        if (nFileSize >= ResourceFileReader::kMaxReadBytes) {
            // A large file is not read on this thread: the connection sends it from the file as its peer reads,
            // so the replies of every other connection go on meanwhile, and this one's later replies follow it.
            sendLittleEndian(pSocket, static_cast<uint32_t>(nFileSize), 4);
            pSocket->sendFile(isResource.takeDescriptor(), static_cast<uint32_t>(nFileSize));
            return;
        }
        if (!isResource.read()) {
            ZQ_CHECK_LINE("IF_NOT", "isResource.read()");
            isResource.close();
            return;
        }
        sendLittleEndian(pSocket, static_cast<uint32_t>(isResource.size()), 4);
        if (isResource.size() != 0) {
            // One send: the net library keeps whatever the kernel does not take at once.
            pSocket->send(isResource.data(), static_cast<uint32_t>(isResource.size()));
        }
        isResource.close();
        return;
    }
    sendMarker(pSocket);
}

bool ResManager::isOpen(ISocket* pSocket, uint64_t nConnection) const
{
    const auto it = pSocket != nullptr ? m_mapSocket.find(pSocket) : m_mapSocket.end();
    return it != m_mapSocket.end() && it->second == nConnection;
}

bool ResManager::takesMoreReplies(ISocket* pSocket)
{
    // A connection closed here stays registered until the port owner finds it dead; nothing more is sent
    // (or read from the disk) for it meanwhile.
    if (!pSocket->isValid()) {
        return false;
    }
    const uint64_t nQueued = pSocket->queuedBytes();
    if (nQueued < kMaxQueuedReplyBytes) {
        return true;
    }
    general::outputstderror("closing a resource connection that leaves %llu reply bytes unread",
                            static_cast<unsigned long long>(nQueued));
    pSocket->close();
    return false;
}

void ResManager::sendMarker(ISocket* pSocket)
{
    sendLittleEndian(pSocket, 1, 4);
    const char marker = static_cast<char>(0xFF);
    pSocket->send(&marker, 1);
}

bool ResManager::recordedVersionIs(const std::string& strLocalPathWithPre, const std::string& strVersion)
{
    MutexLock lock(m_mutexVersion);
    const auto it = m_mapResVersion.find(strLocalPathWithPre);
    return it != m_mapResVersion.end() && it->second == strVersion;
}

// ---- Start and stop (main thread) ----

bool ResManager::start()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    if (!m_threadGroup.empty()) {
        return true;
    }
    m_pCurl.reset();
    m_bStopping = false;
    {
        MutexLock lock(m_mutexDownload);
        m_bRunning = true;
    }
    for (int i = 0; i < kWorkerCount; ++i) {
        m_threadGroup.emplace_back(&ResManager::workerProc, this, i);
    }

    // Never used for a transfer: it proves the transfer library works and initialises it on this
    // thread before any worker has a task.
    m_pCurl.reset(curl_easy_init());
    if (!m_pCurl) {
        ZQ_CHECK_LINE("IF_NOT", "m_pCurl");
        general::outputstderror("curl init fail!");
    }

    try {
        m_DB.open(kVersionDatabase);
    } catch (const sql::Exception&) {
        // A store that cannot be opened is reported by loadVersions; the service runs on from memory.
    }
    if (m_DB.isOpen()) {
        // Another program holding a lock (an operator's look with the sqlite3 shell) is waited for a while
        // instead of failing the write at once.
        sqlite3_busy_handler(m_DB.handle(), &ResManager::onBusy, this);
    }
    bool bTableMissing = false;
    if (loadVersions(bTableMissing)) {
        prepareStore(bTableMissing);
    }
    removeTemporaryFiles();
    return true;
}

void ResManager::removeTemporaryFiles()
{
    // A transfer's temporary file becomes the cache file or is removed, unless the service was killed
    // meanwhile. No worker has a task yet, so every such file left in the cache folder is one that nobody
    // will finish. A resource that is itself named like one keeps its file while it has a record.
    std::vector<std::string> vecLeftovers;
    MutexLock lock(m_mutexVersion);
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator it(CachePath::forName(""), options, error), end;
         !error && it != end; it.increment(error)) {
        const std::string strPath = it->path().string();
        std::error_code statusError;
        if (std::filesystem::is_regular_file(it->symlink_status(statusError)) &&
            ResourceTransfer::isTemporaryName(strPath) && m_mapResVersion.count(strPath) == 0) {
            vecLeftovers.push_back(strPath);
        }
    }
    for (const std::string& strPath : vecLeftovers) {
        HELPER_DEBUG("remove unfinished download: %s", strPath.c_str());
        ::unlink(strPath.c_str());
    }
}

void ResManager::stop()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    joinWorkers();
    IF_OK(m_pCurl)
    {
        m_pCurl.reset();
    }
}

void ResManager::joinWorkers()
{
    m_bStopping = true;
    {
        MutexLock lock(m_mutexDownload);
        m_bRunning = false;
    }
    m_condDownload.notify_all();
    // A worker in the middle of a transfer aborts it (its temporary file is removed) and sees the flag;
    // tasks still queued are abandoned.
    for (std::thread& worker : m_threadGroup) {
        worker.join();
    }
    m_threadGroup.clear();
}

// ---- Workers ----

void ResManager::workerProc(int /*nIndex*/)
{
    // A stack overflow on a worker is reported like one on the main thread.
    prepareCrashReporterThread();
    for (;;) {
        DownloadTask task;
        {
            MutexLock lock(m_mutexDownload);
            m_condDownload.wait(lock.native(),
                                [this]() REQUIRES(m_mutexDownload) { return !m_bRunning || !m_queueDownload.empty(); });
            if (!m_bRunning) {
                return; // tasks still queued are abandoned
            }
            task = std::move(m_queueDownload.front());
            m_queueDownload.pop_front();
        }
        runTask(task);
    }
}

void ResManager::runTask(const DownloadTask& task)
{
    const std::vector<std::string> vecLocalPath = SplitString(task.strLocalPathWithPre, "/");
    IF_OK(!vecLocalPath.empty())
    {
        createFolders(vecLocalPath);
        download(task.pSocket, task.strURL, task.strLocalPath, task.strLocalPathWithPre, task.strVersion, task.nRetry,
                 task.nConnection);
        return;
    }
    pushFinished({task.pSocket, task.strLocalPath, task.strLocalPathWithPre, false, {}, true, task.nConnection});
}

bool ResManager::download(ISocket* pSocket, const std::string& strURL, const std::string& strLocalPath,
                          const std::string& strLocalPathWithPre, const std::string& strVersion, uint32_t nRetry,
                          uint64_t nConnection)
{
    FailureOnEarlyReturn earlyReturn([&] {
        pushFinished({pSocket, strLocalPath, strLocalPathWithPre, false, {}, true, nConnection});
    });

    IF_NOT(!strURL.empty() && !strLocalPath.empty() && !strLocalPathWithPre.empty() && !strVersion.empty(), false);
    HELPER_DEBUG("download begin resource: %s from %s", strLocalPathWithPre.c_str(), strURL.c_str());

    ResourceTransfer transfer(strLocalPathWithPre);
    FILE* pFile = transfer.createFile();
    IF_NOT(pFile, false);
    CURL* pCurl = transfer.createHandle();
    IF_NOT(pCurl, false);

    // The address is the base followed by the name, nothing escaped; libcurl refuses some characters,
    // which then fails like a network error.
    const CURLcode nResult = transfer.perform(strURL + strLocalPath, &m_bStopping);
    earlyReturn.dismiss();

    if (nResult == CURLE_OK) {
        const long nCode = transfer.responseCode();
        HELPER_DEBUG("download end success resource: %s / %ld", strLocalPathWithPre.c_str(), nCode);
        // Any other status leaves the cached copy and its version record as they were; the received body
        // is gone before the requester is answered.
        const bool bSuccess = nCode == 200 && install(transfer, strLocalPathWithPre, strVersion);
        transfer.discard();
        pushFinished({pSocket, strLocalPath, strLocalPathWithPre, bSuccess, strVersion, true, nConnection});
        return true;
    }

    transfer.discard();
    HELPER_DEBUG("download end fail resource: [%d]%s", static_cast<int>(nResult), strLocalPathWithPre.c_str());
    if (m_bStopping) {
        return false; // nobody is left to answer
    }
    if (nRetry < kMaxRetry) {
        pushDownload({pSocket, strLocalPath, strLocalPathWithPre, strURL, strVersion, nRetry + 1, nConnection});
    } else {
        pushFinished({pSocket, strLocalPath, strLocalPathWithPre, false, {}, true, nConnection});
    }
    return false;
}

bool ResManager::install(ResourceTransfer& transfer, const std::string& strLocalPathWithPre,
                         const std::string& strVersion)
{
    // No other worker replaces this path until the new file and its record are both in place.
    ReplacingPath replacing(m_mutexNames, m_condNames, &m_setReplacing, strLocalPathWithPre);
    struct stat status = {};
    const bool bReplacing = ::lstat(strLocalPathWithPre.c_str(), &status) == 0;
    if (bReplacing) {
        // Emptied on the disk first: a service killed (or a machine losing power) between the rename and
        // the new record leaves a file without a version, which is downloaded again when asked for, never
        // the old version recorded for the new bytes. When the store cannot be written, the old file and
        // its record stay as they are.
        if (!forgetVersion(strLocalPathWithPre)) {
            return false;
        }
        MutexLock lock(m_mutexVersion);
        const auto it = m_mapResVersion.find(strLocalPathWithPre);
        if (it != m_mapResVersion.end()) {
            it->second.clear();
        }
    }
    IF_NOT(transfer.commit(), false);
    {
        MutexLock lock(m_mutexVersion);
        m_mapResVersion[strLocalPathWithPre] = strVersion;
    }
    // A record that cannot be written costs a download after the next start; the file is served now.
    saveVersion(strLocalPathWithPre, strVersion);
    return true;
}

int ResManager::onBusy(void* pContext, int nCount)
{
    // Waits in short steps, so that a stopping service is not held up; 0 gives up ("database is locked").
    constexpr int kStepMs = 10;
    const auto* pManager = static_cast<const ResManager*>(pContext);
    if (pManager->m_bStopping || nCount * kStepMs >= kBusyTimeoutMs) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    return 1;
}

void ResManager::pushFinished(ResourceResult result)
{
    MutexLock lock(m_mutexFinished);
    m_queueFinished.push_back(std::move(result));
}

void ResManager::pushDownload(DownloadTask task)
{
    {
        MutexLock lock(m_mutexDownload);
        m_queueDownload.push_back(std::move(task));
    }
    m_condDownload.notify_one();
}

// ---- Version store ----

bool ResManager::loadVersions(bool& bTableMissing)
{
    bTableMissing = false;
    IF_NOT(m_DB.isOpen(), false);
    MutexLock lock(m_mutexVersion);
    try {
        sql::Table table(m_DB.handle(), kVersionTable, resourceVersionFields);
        table.open();
        for (std::size_t i = 0; i < table.recordCount(); ++i) {
            const sql::Record* pRecord = table.recordAt(i);
            IF_OK(pRecord)
            {
                const sql::Value* pName = pRecord->valueByName("name");
                const sql::Value* pVersion = pRecord->valueByName("version");
                if (pName != nullptr && pVersion != nullptr) {
                    m_mapResVersion[pName->text()] = pVersion->text();
                }
            }
        }
    } catch (const sql::Exception& e) {
        general::outputstdout("%s", e.message().c_str());
        // Only a missing table is made here; a store that cannot be read is left exactly as it is.
        bTableMissing = e.message().find("no such table") != std::string::npos;
        return bTableMissing;
    }
    return true;
}

void ResManager::prepareStore(bool bTableMissing)
{
    // One row per name, found through an index. Stores from before the index may hold several rows of a
    // name: the last one is the one loaded (and served), so the others go.
    MutexLock lock(m_mutexStore);
    sqlite3* pDb = m_DB.handle();
    // A store that has the index needs nothing: its table exists and holds no duplicates.
    const bool bPrepared =
        hasNameIndex(pDb) ||
        execStatements(pDb, "BEGIN IMMEDIATE;"
                            "CREATE TABLE IF NOT EXISTS resource_version (_ID INTEGER PRIMARY KEY, "
                            "name TEXT NOT NULL, version TEXT NOT NULL);"
                            "DELETE FROM resource_version WHERE _ID NOT IN "
                            "(SELECT MAX(_ID) FROM resource_version GROUP BY name);"
                            "CREATE UNIQUE INDEX IF NOT EXISTS resource_version_name ON resource_version(name);"
                            "COMMIT;");
    if (!bPrepared) {
        sqlite3_exec(pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (bTableMissing) {
        general::outputstdout("%s: made the missing table %s", kVersionDatabase, kVersionTable);
    }
    // With a write-ahead log, readers (an operator's sqlite3 shell included) never block a write, and a
    // commit needs no sync of its own. A commit lost in a power cut costs one download: the record is
    // emptied, and flushed, before a file is replaced.
    // The first read sizes the shared-memory file beside the log while the disk has room; a disk that
    // fills up later cannot then keep other readers out.
    m_bWriteAheadLog = execStatements(pDb, "PRAGMA journal_mode=WAL;") &&
                       execStatements(pDb, "PRAGMA synchronous=NORMAL;") &&
                       execStatements(pDb, "SELECT count(*) FROM resource_version;");
}

bool ResManager::forgetVersion(const std::string& strLocalPathWithPre)
{
    IF_NOT(m_DB.isOpen(), false);
    MutexLock lock(m_mutexStore);
    sqlite3* pDb = m_DB.handle();
    // This one commit is synced: it must be on the disk before the rename can be.
    if (m_bWriteAheadLog) {
        sqlite3_exec(pDb, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    bool bForgotten = true;
    try {
        sql::RecordSet writer(pDb, resourceVersionFields);
        writer.query(std::string("update ") + kVersionTable + " set version='' where name = '" +
                     sql::quoteText(strLocalPathWithPre) + "'");
    } catch (const sql::Exception& e) {
        general::outputstdout("%s", e.message().c_str());
        bForgotten = false;
    }
    if (m_bWriteAheadLog) {
        sqlite3_exec(pDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    return bForgotten;
}

bool ResManager::saveVersion(const std::string& strLocalPathWithPre, const std::string& strVersion)
{
    IF_NOT(m_DB.isOpen(), false);
    MutexLock lock(m_mutexStore);
    try {
        sql::Table table(m_DB.handle(), kVersionTable, resourceVersionFields);
        table.open("name = '" + sql::quoteText(strLocalPathWithPre) + "'");
        sql::Record* pRecord = table.recordCount() >= 1 ? table.recordAt(0) : nullptr;
        if (pRecord != nullptr) {
            pRecord->setText("version", strVersion);
            table.updateRecord(pRecord);
        } else {
            sql::Record record(table.fields());
            record.setText("name", strLocalPathWithPre);
            record.setText("version", strVersion);
            table.insertRecord(&record);
        }
    } catch (const sql::Exception& e) {
        general::outputstdout("%s", e.message().c_str());
        return false;
    }
    return true;
}
