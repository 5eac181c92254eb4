#include "HttpFileTransfer.h"

#include <atomic>
#include <set>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>

#include <curl/curl.h>

#include "util/Mutex.h"

static_assert(std::is_same<curl_off_t, std::int64_t>::value, "the progress step is declared with std::int64_t");

namespace {

// libcurl's global set-up is not thread-safe, so it runs once, before the first transfer is created.
void InitCurlOnce()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

} // namespace

struct HttpFileTransfer::AbortState
{
    std::atomic<bool> aborted{false};
    // Guards sockets, and orders Abort against the opening and closing of a socket, so that a socket
    // number is never shut down after it was closed (and perhaps reused elsewhere).
    Mutex mutex;
    std::set<curl_socket_t> sockets GUARDED_BY(mutex);
};

namespace {

// The sockets stay plain descriptors: libcurl owns each from its opening here to its closing through
// OnCloseSocket, and the set only lets Abort shut down the ones that are open.
curl_socket_t OnOpenSocket(void* state, curlsocktype, curl_sockaddr* address)
{
    auto* abort = static_cast<HttpFileTransfer::AbortState*>(state);
    MutexLock lock(abort->mutex);
    if (abort->aborted) {
        return CURL_SOCKET_BAD;
    }
    // Not inherited by the programs the launcher starts.
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) {
        abort->sockets.insert(socket);
    }
    return socket;
}

int OnCloseSocket(void* state, curl_socket_t socket)
{
    auto* abort = static_cast<HttpFileTransfer::AbortState*>(state);
    MutexLock lock(abort->mutex);
    abort->sockets.erase(socket);
    return ::close(socket);
}

} // namespace

HttpFileTransfer::HttpFileTransfer(std::chrono::seconds stallTime)
    : m_pAbort(std::make_unique<AbortState>()), m_stallTime(stallTime)
{
    InitCurlOnce();
    m_pCurl = curl_easy_init();
}

HttpFileTransfer::~HttpFileTransfer()
{
    if (m_pCurl != nullptr) {
        curl_easy_cleanup(m_pCurl);
    }
}

std::size_t HttpFileTransfer::OnWrite(char* data, std::size_t size, std::size_t count, void* file)
{
    // A short count makes libcurl fail the transfer with a write error.
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

int HttpFileTransfer::OnProgress(void* self, std::int64_t total, std::int64_t received, std::int64_t, std::int64_t)
{
    const auto* transfer = static_cast<const HttpFileTransfer*>(self);
    if (transfer->IsAborted()) {
        return 1;
    }
    if (transfer->m_progress) {
        transfer->m_progress(total, received);
    }
    return 0;
}

bool HttpFileTransfer::Download(const std::string& url, std::FILE* file)
{
    m_nResponseCode = 0;
    if (m_pCurl == nullptr || file == nullptr || url.size() > kMaxUrlLength || IsAborted()) {
        return false;
    }
    CURL* curl = m_pCurl;
    // Options of an earlier download must not leak into this one.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The update worker runs transfers off the main thread; signals must not be used for timeouts there.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const long stallSeconds = static_cast<long>(m_stallTime.count());
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stallSeconds);
    // Update files run to megabytes: a receive buffer of 512 KiB in place of libcurl's 16 KiB takes a
    // third of the reads and writes off a download (see BENCHMARKS.md).
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpFileTransfer::OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpFileTransfer::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Always on: the progress step is where an abort stops the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, m_pAbort.get());
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, m_pAbort.get());

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_nResponseCode);
    return result == CURLE_OK;
}

void HttpFileTransfer::Abort()
{
    MutexLock lock(m_pAbort->mutex);
    m_pAbort->aborted = true;
    for (const curl_socket_t socket : m_pAbort->sockets) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

bool HttpFileTransfer::IsAborted() const
{
    return m_pAbort->aborted;
}
