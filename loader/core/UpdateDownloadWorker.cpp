#include "UpdateDownloadWorker.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "HandOver.h"
#include "UpdateCheck.h"
#include "UpdateDownloadDigest.h"
#include "UpdateDownloadFiles.h"
#include "UpdateDownloadView.h"
#include "UpdateInfo.h"
#include "util/UniqueResource.h"

namespace {

// Truncates an older file of that name. A symbolic link planted under the name is not followed.
UniqueFile CreateFile(const std::string& path)
{
    return fileOnDescriptor(UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)),
                            "wb");
}

// The installed file's permission bits, so that a replaced program stays executable; a file that is not
// installed keeps the bits it was created with.
void CopyPermissions(const std::string& fileName, std::FILE* file)
{
    struct stat installed;
    if (::stat(fileName.c_str(), &installed) == 0 && S_ISREG(installed.st_mode)) {
        ::fchmod(::fileno(file), installed.st_mode & 0777);
    }
}

bool IsSuccessStatus(long status)
{
    return status >= 200 && status < 300;
}

// update.ini may begin with a byte-order mark that then sticks to the first name; it is not shown.
std::string DisplayName(const std::string& fileName)
{
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    if (fileName.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        return fileName.substr(kByteOrderMark.size());
    }
    return fileName;
}

} // namespace

UpdateDownloadWorker::UpdateDownloadWorker(UpdateInfo& info, UpdateDownloadView& view, std::chrono::seconds stallTime)
    : m_info(info), m_view(view), m_stallTime(stallTime)
{
}

int UpdateDownloadWorker::Run()
{
    if (!m_view.HasControls()) {
        MarkFinished();
        return 1;
    }
    AddLine(kStartLine);
    UpdateDownloadRemovePartials(m_info.files);
    OpenTransfer();
    const bool downloaded = DownloadAll();
    ReleaseTransfer();
    if (downloaded && CommitSuccess()) {
        Succeed();
    } else {
        Fail();
    }
    MarkFinished();
    return 0;
}

bool UpdateDownloadWorker::Cancel()
{
    MutexLock lock(m_mutexState);
    if (m_bSucceeded) {
        return false;
    }
    m_bCancelled = true;
    if (m_pTransfer) {
        m_pTransfer->Abort();
    }
    return true;
}

bool UpdateDownloadWorker::WaitFinished(std::chrono::milliseconds timeout)
{
    MutexLock lock(m_mutexState);
    return m_condFinished.wait_for(lock.native(), timeout, [this]() REQUIRES(m_mutexState) { return m_bFinished; });
}

void UpdateDownloadWorker::OpenTransfer()
{
    auto transfer = std::make_unique<HttpFileTransfer>(m_stallTime);
    transfer->SetProgress([this](std::int64_t total, std::int64_t received) { OnProgress(total, received); });
    MutexLock lock(m_mutexState);
    if (m_bCancelled) {
        transfer->Abort();
    }
    m_pTransfer = std::move(transfer);
}

void UpdateDownloadWorker::ReleaseTransfer()
{
    std::unique_ptr<HttpFileTransfer> released;
    MutexLock lock(m_mutexState);
    released = std::move(m_pTransfer);
}

bool UpdateDownloadWorker::DownloadAll()
{
    for (int i = 0; i < m_info.GetFileCount(); ++i) {
        const std::string fileName = m_info.GetFileName(i);
        if (fileName.empty()) {
            return false;
        }
        const std::string url = m_info.GetFileUrl(i);
        if (url.empty()) {
            return false;
        }
        AddLine(DisplayName(fileName));
        if (!DownloadFile(fileName, url)) {
            return false;
        }
    }
    return PublishAll();
}

bool UpdateDownloadWorker::DownloadFile(const std::string& fileName, const std::string& url)
{
    const std::string localName = UpdateDownloadLocalName(fileName);
    if (localName.size() > kMaxUpdateLocalNameLength) {
        return false;
    }
    const std::string partialName = UpdateDownloadPartialName(localName);
    if (!Receive(url, partialName, fileName) || !DigestMatches(fileName, partialName)) {
        std::remove(partialName.c_str());
        return false;
    }
    // A name listed twice was received twice into the same partial file; it is published once.
    if (std::find(m_listReceived.begin(), m_listReceived.end(), localName) == m_listReceived.end()) {
        m_listReceived.push_back(localName);
    }
    return true;
}

bool UpdateDownloadWorker::PublishAll()
{
    // Only now, with every file received and checked, do the files take their ".update" names: a launcher
    // killed during the download leaves partial files only, which the updater never installs and the next
    // download removes. rename replaces an older "<name>.update" left by an earlier run in one step.
    std::set<std::string> folders;
    for (const std::string& localName : m_listReceived) {
        const std::string partialName = UpdateDownloadPartialName(localName);
        if (std::rename(partialName.c_str(), localName.c_str()) != 0) {
            return false;
        }
        m_listCreated.push_back(localName);
        const std::string::size_type slash = localName.rfind('/');
        folders.insert(slash == std::string::npos ? std::string(".") : localName.substr(0, slash));
    }
    // The new names reach the disk before the new version is recorded.
    for (const std::string& folder : folders) {
        if (!updater::syncFolder(folder)) {
            return false;
        }
    }
    return true;
}

bool UpdateDownloadWorker::Receive(const std::string& url, const std::string& partialName, const std::string& fileName)
{
    UniqueFile file = CreateFile(partialName);
    if (!file) {
        return false;
    }
    m_meter.Restart();
    const bool transferred = m_pTransfer->Download(url, file.get());
    CopyPermissions(fileName, file.get());
    // A received file reaches the disk before it can be published, so that after a power cut no ".update"
    // name stands for an empty or partial file. A failed flush means the file on disk is not the whole answer.
    const bool flushed = !transferred || (std::fflush(file.get()) == 0 && ::fdatasync(::fileno(file.get())) == 0);
    const bool written = std::fclose(file.release()) == 0;
    return transferred && flushed && written && IsSuccessStatus(m_pTransfer->GetResponseCode());
}

bool UpdateDownloadWorker::DigestMatches(const std::string& fileName, const std::string& partialName) const
{
    const std::string expected = m_info.GetFileDigest(fileName);
    return expected.empty() || UpdateDownloadSha256(partialName) == expected;
}

bool UpdateDownloadWorker::CommitSuccess()
{
    MutexLock lock(m_mutexState);
    if (m_bCancelled) {
        return false;
    }
    m_bSucceeded = true;
    return true;
}

void UpdateDownloadWorker::Succeed()
{
    AddLine(kSuccessLine);
    // The new version is recorded before the window hears of the success: on success the launcher hands
    // over to the updater and ends, possibly before this thread runs again.
    FinishUpdate(m_info, true);
    m_view.PostUpdateDone(true);
}

void UpdateDownloadWorker::Fail()
{
    AddLine(kFailureLine);
    for (const std::string& name : m_listCreated) {
        if (!name.empty()) {
            std::remove(name.c_str());
        }
    }
    m_listCreated.clear();
    for (const std::string& name : m_listReceived) {
        std::remove(UpdateDownloadPartialName(name).c_str());
    }
    m_listReceived.clear();
    FinishUpdate(m_info, false);
    m_view.PostUpdateDone(false);
}

void UpdateDownloadWorker::MarkFinished()
{
    {
        MutexLock lock(m_mutexState);
        m_bFinished = true;
    }
    m_condFinished.notify_all();
}

void UpdateDownloadWorker::AddLine(const std::string& line)
{
    m_view.InsertLine(m_nLine, line);
    ++m_nLine;
}

void UpdateDownloadWorker::OnProgress(std::int64_t total, std::int64_t received)
{
    // The transfer reports far more often than a player can read; only what the meter lets through
    // crosses to the window's thread. While the total is unknown (no content length) the bar stays at 0.
    UpdateProgress shown;
    if (m_meter.Update(total, received, DownloadProgressMeter::Clock::now(), shown)) {
        m_view.SetProgress(shown);
    }
}
