/*
 * Provides the loopback helpers for loader tests. LoopbackSite runs a cpp-httplib server on a
 * kernel-chosen port and sends every GET to handle, which records the request and answers from a
 * per-path table the test fills through serve, redirect or stall. The table, the request log and
 * the release flag are all shared between the test thread and the server threads under m_mutex.
 * Stalled handlers block in waitForRelease until the destructor sets the flag, notifies, stops the
 * server and joins its thread, in that order. RefusingPort binds a loopback socket without
 * listening, so connecting to it is refused.
 */
#include "LoopbackSite.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loadertest {

namespace {
// The body for any path the test did not set, sent with status 404 from handle.
const char kNotFoundPage[] = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n";
}

LoopbackSite::LoopbackSite()
{
    // The regex ".*" matches every path, so no GET request bypasses handle and its recording.
    m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    // Binding first yields the port before any request can arrive; a non-positive result means no
    // port could be bound.
    m_nPort = m_server.bind_to_any_port("127.0.0.1");
    if (m_nPort <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    // listen_after_bind blocks for the server's lifetime, so it runs on its own thread, which the
    // destructor joins.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only ends a server that already runs, so the site is ready only once it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Yields rather than sleeps, and gives up after 10 seconds.
    while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // A site that never started cannot be stopped either: end the test program loudly instead of hanging.
    if (!m_server.is_running()) {
        std::abort();
    }
}

// The flag must be set before stop(): a stalled handler holds a server thread that would keep stop
// and join waiting until waitForRelease's one-minute timeout.
LoopbackSite::~LoopbackSite()
{
    {
        // The flag is set under the mutex so a handler cannot check the predicate and then miss
        // the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
    }
    m_released.notify_all();
    m_server.stop();
    m_thread.join();
}

std::string LoopbackSite::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

// Replaces any earlier answer for the same path, including a redirect or stall.
void LoopbackSite::serve(const std::string& path, int status, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapAnswers[path] = Answer{status, body, false, std::string()};
}

void LoopbackSite::redirect(const std::string& path, const std::string& location)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Status 302 and a non-empty location are what make handle add the Location header.
    m_mapAnswers[path] = Answer{302, "moved", false, location};
}

void LoopbackSite::stall(const std::string& path, const std::string& partial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The partial body length chooses between the two stalling forms in handle.
    m_mapAnswers[path] = Answer{200, partial, true, std::string()};
}

std::vector<LoopbackSite::Seen> LoopbackSite::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while handlers keep
    // appending.
    return m_listSeen;
}

void LoopbackSite::waitForRelease()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate guards against spurious wakeups. After a minute the call returns even if not
    // released, so a forgotten site cannot hang a handler for ever.
    m_released.wait_for(lock, std::chrono::minutes(1), [this] { return m_bReleased; });
}

void LoopbackSite::handle(const httplib::Request& req, httplib::Response& res)
{
    // The default answer is used when the path has no entry.
    Answer answer{404, kNotFoundPage, false, std::string()};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the lookup, so requests for unknown paths appear in the log as well.
        m_listSeen.push_back(Seen{req.path, req.target, req.get_param_value("v")});
        const auto it = m_mapAnswers.find(req.path);
        if (it != m_mapAnswers.end()) {
            // The answer is copied out so the response is built after the lock is released. A
            // stalled handler therefore never holds the mutex that serve, requests and the
            // destructor need.
            answer = it->second;
        }
    }
    if (!answer.stall) {
        res.status = answer.status;
        if (!answer.location.empty()) {
            res.set_header("Location", answer.location);
        }
        res.set_content(answer.body, "text/plain");
        return;
    }
    // With an empty partial, the handler blocks before returning and writes no response until
    // release.
    if (answer.body.empty()) {
        // Nothing at all reaches the client, not even the status line.
        waitForRelease();
        res.status = 500;
        return;
    }
    const std::string partial = answer.body;
    // The declared length is twice the partial, so the body can never be complete. For "abc" the
    // length is 6: the call at offset 0 writes 3 bytes, and the call at offset 3 blocks until
    // release and then returns false, ending the response short. partial is captured by value
    // because the provider runs after this function returns.
    res.set_content_provider(partial.size() * 2, "application/octet-stream",
                             [this, partial](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                     sink.write(partial.data(), partial.size());
                                     return true;
                                 }
                                 waitForRelease();
                                 return false;
                             });
}

RefusingPort::RefusingPort()
{
    // The address is value-initialised, so the port is 0 and the kernel picks a free one at bind.
    m_nSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Short-circuit order means bind is not tried on a failed socket, and getsockname reads back
    // the port the kernel chose.
    if (m_nSocket < 0 || ::bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    // sin_port is in network byte order.
    m_nPort = ntohs(address.sin_port);
}

// Closing the socket frees the port.
RefusingPort::~RefusingPort()
{
    ::close(m_nSocket);
}

std::string RefusingPort::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

} // namespace loadertest
