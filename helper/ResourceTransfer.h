#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "util/UniqueResource.h"

// One HTTP transfer of a resource, streamed into a temporary file beside its cache file. The cache file
// is replaced (renamed over) only by commit(), so a failed transfer or an error status never destroys or
// replaces a good cached copy. The temporary file is removed unless committed. Used by one worker thread
// at a time; the transfer handle is never shared.
class ResourceTransfer
{
public:
    // How often a running transfer looks at the stop flag when nothing else wakes it.
    static constexpr long kStopCheckMs = 100;

    explicit ResourceTransfer(std::string strCachePath);
    ~ResourceTransfer();
    ResourceTransfer(const ResourceTransfer&) = delete;
    ResourceTransfer& operator=(const ResourceTransfer&) = delete;

    // Creates the temporary file in the cache file's folder; null when it cannot be created (the folder
    // is missing or not writable, or the name is not valid there). The file stays owned by the transfer.
    FILE* createFile();
    // True for a name (or path) formed like a temporary file: the cache file's name, ".part-" and six
    // letters or digits.
    static bool isTemporaryName(const std::string& strName);
    // Creates the transfer handle; null when the transfer library cannot make one.
    CURL* createHandle();

    // Fetches the address into the temporary file. Only http and https are allowed, for the first
    // request and every redirect; at most five redirects are followed; a transfer that moves less than
    // one byte per second over one second is aborted. Once *pStopping (when given) turns true the
    // transfer ends within about kStopCheck with CURLE_ABORTED_BY_CALLBACK, whatever the peer does.
    CURLcode perform(const std::string& strURL, const std::atomic<bool>* pStopping = nullptr);
    // The HTTP status of the last response, 0 when there is none.
    long responseCode() const;

    // Releases the handle and closes the file; false when buffered data could not be written out.
    bool finish();
    // Finishes, flushes the received file to the disk (so that a power cut cannot leave the cache file
    // renamed but empty) and renames it over the cache file; false when any of that fails.
    bool commit();
    // Finishes and removes the received file; the cache file stays as it was.
    void discard();

private:
    struct HandleCleanup
    {
        void operator()(CURL* pCurl) const;
    };

    static size_t writeBlock(char* pData, size_t nSize, size_t nCount, void* pContext);
    static int onProgress(void* pContext, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    CURLcode run(CURL* pCurl);
    void startWriteBack();

    std::string m_strCachePath;
    std::string m_strTempPath;
    UniqueFile m_pFile;
    std::unique_ptr<CURL, HandleCleanup> m_pCurl;
    const std::atomic<bool>* m_pStopping = nullptr;
    std::size_t m_nWritten = 0;        // bytes received into the file
    std::size_t m_nWriteBackStart = 0; // bytes the system was already asked to write to the disk
    bool m_bWriteFailed = false;
    bool m_bCommitted = false;
};
