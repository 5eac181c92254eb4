#include "ResourceTransfer.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The address may only ever lead to http or https: a page-supplied base address or a redirect must not
// make the service read local files or speak other protocols.
constexpr const char* kAllowedSchemes = "http,https";

// Every this many bytes received, the system is asked to start writing them to the disk.
constexpr std::size_t kWriteBackStep = std::size_t(8) << 20;

// mkstemp replaces the six X with letters and digits.
constexpr const char kTemporaryMark[] = ".part-";
constexpr std::size_t kTemporaryLetters = 6;

} // namespace

void ResourceTransfer::HandleCleanup::operator()(CURL* pCurl) const
{
    curl_easy_cleanup(pCurl);
}

ResourceTransfer::ResourceTransfer(std::string strCachePath) : m_strCachePath(std::move(strCachePath)) {}

ResourceTransfer::~ResourceTransfer()
{
    discard();
}

FILE* ResourceTransfer::createFile()
{
    // The temporary name sits in the same folder, so the final rename never crosses file systems.
    std::string strTemplate = m_strCachePath + kTemporaryMark + std::string(kTemporaryLetters, 'X');
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    UniqueFd fd(::mkstemp(vecName.data()));
    if (!fd.valid()) {
        return nullptr;
    }
    m_strTempPath = vecName.data();
    // mkstemp makes the file private to its owner; a cached resource is an ordinary readable file.
    ::fchmod(fd.get(), 0644);
    m_pFile = fileOnDescriptor(std::move(fd), "wb");
    return m_pFile.get();
}

bool ResourceTransfer::isTemporaryName(const std::string& strName)
{
    const std::size_t nMark = sizeof(kTemporaryMark) - 1;
    if (strName.size() <= nMark + kTemporaryLetters) {
        return false;
    }
    const std::size_t nStart = strName.size() - kTemporaryLetters - nMark;
    if (strName.compare(nStart, nMark, kTemporaryMark) != 0) {
        return false;
    }
    for (std::size_t i = nStart + nMark; i < strName.size(); ++i) {
        const char c = strName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

CURL* ResourceTransfer::createHandle()
{
    m_pCurl.reset(curl_easy_init());
    return m_pCurl.get();
}

size_t ResourceTransfer::writeBlock(char* pData, size_t nSize, size_t nCount, void* pContext)
{
    auto* pTransfer = static_cast<ResourceTransfer*>(pContext);
    const size_t nBytes = nSize * nCount;
    if (std::fwrite(pData, 1, nBytes, pTransfer->m_pFile.get()) != nBytes) {
        // A short count makes libcurl abort the transfer.
        pTransfer->m_bWriteFailed = true;
        return 0;
    }
    pTransfer->m_nWritten += nBytes;
    if (pTransfer->m_nWritten - pTransfer->m_nWriteBackStart >= kWriteBackStep) {
        pTransfer->startWriteBack();
    }
    return nBytes;
}

void ResourceTransfer::startWriteBack()
{
    // The flush before the rename (commit) waits for every byte to reach the disk. Asking the system to
    // start writing what has arrived so far, without waiting, lets the disk work while the transfer goes
    // on, and leaves the flush of a large file only its last part.
    if (std::fflush(m_pFile.get()) != 0) {
        return; // reported by the write that fails next, or by the flush in commit
    }
    ::sync_file_range(::fileno(m_pFile.get()), static_cast<off64_t>(m_nWriteBackStart),
                      static_cast<off64_t>(m_nWritten - m_nWriteBackStart), SYNC_FILE_RANGE_WRITE);
    m_nWriteBackStart = m_nWritten;
}

int ResourceTransfer::onProgress(void* pContext, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero aborts the transfer: the service is stopping and nobody will take the file.
    const auto* pTransfer = static_cast<const ResourceTransfer*>(pContext);
    return pTransfer->m_pStopping != nullptr && pTransfer->m_pStopping->load() ? 1 : 0;
}

CURLcode ResourceTransfer::perform(const std::string& strURL, const std::atomic<bool>* pStopping)
{
    CURL* pCurl = m_pCurl.get();
    if (pCurl == nullptr || !m_pFile) {
        return CURLE_FAILED_INIT;
    }
    m_pStopping = pStopping;
    curl_easy_setopt(pCurl, CURLOPT_URL, strURL.c_str());
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &ResourceTransfer::writeBlock);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, 1L);
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
    // Five workers run transfers at once; libcurl must not use signals for its timeouts then.
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, &ResourceTransfer::onProgress);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 0L);
    return run(pCurl);
}

// The transfer runs in a multi handle of its own rather than curl_easy_perform, whose waits last up to
// a second on a silent peer: here no wait is longer than kStopCheckMs, after which the progress callback
// sees the stop flag.
CURLcode ResourceTransfer::run(CURL* pCurl)
{
    struct MultiCleanup
    {
        void operator()(CURLM* pMulti) const { curl_multi_cleanup(pMulti); }
    };
    std::unique_ptr<CURLM, MultiCleanup> pMulti(curl_multi_init());
    if (!pMulti || curl_multi_add_handle(pMulti.get(), pCurl) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    CURLcode nResult = CURLE_OK;
    for (;;) {
        int nRunning = 0;
        if (curl_multi_perform(pMulti.get(), &nRunning) != CURLM_OK) {
            nResult = CURLE_OUT_OF_MEMORY;
            break;
        }
        int nLeft = 0;
        bool bDone = false;
        while (CURLMsg* pMessage = curl_multi_info_read(pMulti.get(), &nLeft)) {
            if (pMessage->msg == CURLMSG_DONE) {
                nResult = pMessage->data.result;
                bDone = true;
            }
        }
        if (bDone) {
            break;
        }
        if (m_pStopping != nullptr && m_pStopping->load()) {
            nResult = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(pMulti.get(), nullptr, 0, static_cast<int>(kStopCheckMs), nullptr) != CURLM_OK) {
            nResult = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(pMulti.get(), pCurl);
    return nResult;
}

long ResourceTransfer::responseCode() const
{
    long nCode = 0;
    if (m_pCurl) {
        curl_easy_getinfo(m_pCurl.get(), CURLINFO_RESPONSE_CODE, &nCode);
    }
    return nCode;
}

bool ResourceTransfer::finish()
{
    m_pCurl.reset();
    if (m_pFile && std::fclose(m_pFile.release()) != 0) {
        m_bWriteFailed = true;
    }
    return !m_bWriteFailed;
}

bool ResourceTransfer::commit()
{
    if (m_strTempPath.empty() || !m_pFile) {
        return false;
    }
    // The bytes reach the disk before the rename makes them the cache file.
    if (std::fflush(m_pFile.get()) != 0 || ::fdatasync(::fileno(m_pFile.get())) != 0) {
        m_bWriteFailed = true;
    }
    if (!finish()) {
        return false;
    }
    if (std::rename(m_strTempPath.c_str(), m_strCachePath.c_str()) != 0) {
        return false;
    }
    m_bCommitted = true;
    return true;
}

void ResourceTransfer::discard()
{
    finish();
    if (!m_strTempPath.empty() && !m_bCommitted) {
        ::unlink(m_strTempPath.c_str());
    }
    m_strTempPath.clear();
}
