#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DownloadProgressMeter.h"
#include "HttpFileTransfer.h"
#include "util/Mutex.h"

class UpdateDownloadView;
class UpdateInfo;

// The update download: fetches every file of the pending update, one after the other with one reused
// transfer, into "<name>.update" next to the installed files, shows each step in a view, and ends with
// FinishUpdate followed by the done notice. The first failure ends the run, and then none of the files
// this run created remains.
//
// A file is received under its partial name and counts as received only once it is complete, its HTTP
// status was 2xx and its SHA-256 matched (when update.ini gave one). The files are renamed to
// "<name>.update" only when every file has been received, so the updater never finds an error page, half
// a file, or a part of an update whose download was cut off. The ".update" file takes the permission bits
// of the file it will replace, so an updated program stays executable.
//
// Threads: Run runs on the worker thread, once. Cancel and WaitFinished may be called from any thread.
// m_mutexState guards m_bCancelled, m_bSucceeded, m_bFinished and m_pTransfer (which only the worker
// creates and releases). It is never held while the view is called: the view waits for the window's
// thread, and that thread may be waiting in Cancel.
class UpdateDownloadWorker
{
public:
    // The list lines, word for word.
    static constexpr const char* kStartLine = "开始更新";
    static constexpr const char* kSuccessLine = "更新成功！";
    static constexpr const char* kFailureLine = "更新失败！";

    UpdateDownloadWorker(UpdateInfo& info, UpdateDownloadView& view,
                         std::chrono::seconds stallTime = HttpFileTransfer::kDefaultStallTime);
    UpdateDownloadWorker(const UpdateDownloadWorker&) = delete;
    UpdateDownloadWorker& operator=(const UpdateDownloadWorker&) = delete;

    // Worker thread: the whole run. 1 when the view lacks its controls (then nothing else happens),
    // otherwise 0 once the done notice has been posted.
    int Run();

    // Any thread: stops the run at once (the running transfer is aborted), so that it ends as a failure
    // and removes what it created. False when the run had already succeeded: it stays a success.
    bool Cancel() EXCLUDES(m_mutexState);

    // Any thread: true once Run has returned, waiting up to timeout for it.
    bool WaitFinished(std::chrono::milliseconds timeout) EXCLUDES(m_mutexState);

private:
    void OpenTransfer() EXCLUDES(m_mutexState);
    void ReleaseTransfer() EXCLUDES(m_mutexState);
    bool DownloadAll();
    bool DownloadFile(const std::string& fileName, const std::string& url);
    // Renames every received file to its ".update" name.
    bool PublishAll();
    bool Receive(const std::string& url, const std::string& partialName, const std::string& fileName);
    bool DigestMatches(const std::string& fileName, const std::string& partialName) const;
    // Decides the outcome once: false when a cancel came first.
    bool CommitSuccess() EXCLUDES(m_mutexState);
    void Succeed();
    void Fail();
    void MarkFinished() EXCLUDES(m_mutexState);
    void AddLine(const std::string& line);
    void OnProgress(std::int64_t total, std::int64_t received);

    UpdateInfo& m_info;
    UpdateDownloadView& m_view;
    const std::chrono::seconds m_stallTime;

    // Worker thread only.
    int m_nLine = 0;
    DownloadProgressMeter m_meter;
    // Local names of the files received under their partial names, and of those renamed to them.
    std::vector<std::string> m_listReceived;
    std::vector<std::string> m_listCreated;

    Mutex m_mutexState;
    std::condition_variable m_condFinished;
    bool m_bCancelled GUARDED_BY(m_mutexState) = false;
    bool m_bSucceeded GUARDED_BY(m_mutexState) = false;
    bool m_bFinished GUARDED_BY(m_mutexState) = false;
    // Set and reset under m_mutexState, but only by the worker, which also reads it without the lock: no
    // GUARDED_BY, as the analysis cannot tell the worker's reads from the others'.
    std::unique_ptr<HttpFileTransfer> m_pTransfer;
};
