#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

typedef void CURL;

// One HTTP transfer (a libcurl easy handle) that downloads an address into a file the caller has opened.
// It can be reused for several downloads, one after the other, on one thread at a time.
//
// Only http and https are spoken, redirects are not followed and there is no overall time limit. A
// transfer that moves nothing for the stall time (connecting included) is aborted and counts as failed,
// so a server that accepts and then goes silent cannot hold the launcher forever. An HTTP error status is
// not a failure: the error page is written like any other body, and GetResponseCode tells it apart.
// Another thread may Abort the transfer, which ends a running download at once.
class HttpFileTransfer
{
public:
    static constexpr std::chrono::seconds kDefaultStallTime{30};
    // Addresses are composed into 256-byte buffers elsewhere in the launcher's protocol; a longer address
    // is refused without a request, as a failed download.
    static constexpr std::size_t kMaxUrlLength = 255;

    // Called during a download with the expected total (0 while unknown) and the bytes received so far.
    using ProgressFn = std::function<void(std::int64_t total, std::int64_t received)>;

    explicit HttpFileTransfer(std::chrono::seconds stallTime = kDefaultStallTime);
    ~HttpFileTransfer();
    HttpFileTransfer(const HttpFileTransfer&) = delete;
    HttpFileTransfer& operator=(const HttpFileTransfer&) = delete;

    // False when libcurl could not create the transfer; every download then fails.
    bool IsValid() const { return m_pCurl != nullptr; }

    void SetProgress(ProgressFn progress) { m_progress = std::move(progress); }

    // Appends the body of url to file. True when the whole answer arrived and was written, whatever its
    // HTTP status; false for a refused address, a network failure, a stall or a short write.
    bool Download(const std::string& url, std::FILE* file);

    // The HTTP status of the last download; 0 when none was received.
    long GetResponseCode() const { return m_nResponseCode; }

    // Any thread: the running download fails at once and every later one fails unsent. The progress step
    // stops the transfer, and its sockets are shut down so that a download waiting on a silent server
    // wakes up now instead of at the next progress call (libcurl makes one only about every second then).
    void Abort();
    bool IsAborted() const;

    // The abort flag and the sockets the transfer has open, shared with libcurl's socket callbacks.
    struct AbortState;

private:
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* file);
    static int OnProgress(void* self, std::int64_t total, std::int64_t received, std::int64_t, std::int64_t);

    // Lives until after the handle is cleaned up (in the destructor's body): libcurl closes the cached
    // connections through it then.
    std::unique_ptr<AbortState> m_pAbort;
    CURL* m_pCurl = nullptr;
    std::chrono::seconds m_stallTime;
    ProgressFn m_progress;
    long m_nResponseCode = 0;
};
