/*
 * Serves scripted HTTP responses on loopback so tests can see how a client copes with broken
 * transfers. The constructor binds a kernel-chosen port and starts acceptLoop, which gives each
 * accepted connection its own thread running serveConnection. That thread reads the request path,
 * picks the Answer for that route from its hit count under m_mutex, then sends without the lock
 * and closes. The destructor sets m_bStopping and wakes every pause, so trickles and pauses end
 * early, then joins the accept thread before the connection threads.
 */
#include "FaultHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace faulttest {

const std::string FaultHttpServer::kExtraBytes = "EXTRA BYTES AFTER THE BODY";

namespace {

// Sends everything; false once the peer is gone. Never raises SIGPIPE.
bool sendAll(int fd, const std::string& bytes)
{
    std::size_t nSent = 0;
    while (nSent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE return, which ends the loop;
        // short sends are continued from nSent.
        const ssize_t n = ::send(fd, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        nSent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request line's path, once the whole header has arrived within 5 s; empty otherwise.
std::string readRequestPath(int fd)
{
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Only the header up to the blank line is awaited; a request body is never read, and the
    // deadline is checked at least every 100 ms.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd pfd{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || ::poll(&pfd, 1, 100) < 0) {
            return std::string();
        }
        if ((pfd.revents & POLLIN) == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return std::string();
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /1.0.3/loader HTTP/1.1", start is 3 and end is 17, so the path is "/1.0.3/loader",
    // including any query string.
    const std::size_t start = request.find(' ');
    const std::size_t end = request.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) {
        return std::string();
    }
    return request.substr(start + 1, end - start - 1);
}

} // namespace

FaultHttpServer::FaultHttpServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the chosen port back.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("fault HTTP server cannot listen");
    }
    m_nPort = ntohs(address.sin_port);
    // The thread starts last, so acceptLoop only runs once the socket and m_nPort are ready.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FaultHttpServer::~FaultHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Setting the flag under the mutex means a pause that has just checked the predicate
        // cannot miss this wakeup.
        m_bStopping = true;
    }
    m_condStop.notify_all();
    // Joining the accept thread first guarantees m_vecConnections no longer grows while it is
    // iterated.
    m_acceptThread.join();
    for (std::thread& connection : m_vecConnections) {
        connection.join();
    }
    ::close(m_listenFd);
}

std::string FaultHttpServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

void FaultHttpServer::serve(const std::string& path, const std::string& body, std::vector<Answer> answers, int nPauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Registering a path again replaces its answers and resets its hit count to 0.
    m_mapRoutes[path] = Route{body, std::move(answers), nPauseMs, 0};
}

int FaultHttpServer::hits(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapRoutes.find(path);
    return it == m_mapRoutes.end() ? 0 : it->second.hits;
}

void FaultHttpServer::acceptLoop()
{
    while (!m_bStopping) {
        pollfd pfd{m_listenFd, POLLIN, 0};
        // The 50 ms poll timeout lets the loop notice m_bStopping promptly even without
        // connections.
        if (::poll(&pfd, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecConnections.emplace_back([this, fd] { serveConnection(fd); });
    }
}

bool FaultHttpServer::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for returns the predicate's value, so this is true only when the full time passed
    // without a stop.
    return !m_condStop.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopping.load(); });
}

void FaultHttpServer::serveConnection(int fd)
{
    const std::string path = readRequestPath(fd);
    std::string body;
    Answer answer = Answer::Whole;
    int nPauseMs = 0;
    bool bFound = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_mapRoutes.find(path);
        // An unknown path, an empty path from a timed-out read, or a route with no answers all get
        // a 404.
        if (it != m_mapRoutes.end() && !it->second.answers.empty()) {
            Route& route = it->second;
            // With answers {ResetMidBody, Whole}, hit 0 resets, hit 1 and every later hit (index
            // min(5, 1) = 1) is whole.
            const std::size_t index = std::min<std::size_t>(route.hits, route.answers.size() - 1);
            answer = route.answers[index];
            body = route.body;
            nPauseMs = route.nPauseMs;
            ++route.hits;
            bFound = true;
        }
    }
    // The body was copied out so the slow sending below holds no lock, leaving hits() and other
    // connections unblocked.
    if (!bFound) {
        sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(fd);
        return;
    }

    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    // An odd body splits with the smaller part first: 5 bytes give 2 then 3.
    const std::string firstHalf = body.substr(0, body.size() / 2);
    const std::string secondHalf = body.substr(body.size() / 2);
    switch (answer) {
    case Answer::Whole:
        sendAll(fd, head + body);
        break;
    case Answer::ResetMidBody: {
        // SO_LINGER {1, 0} makes the close at the end of the function send a reset.
        sendAll(fd, head + firstHalf);
        // A zero linger time turns the close into a reset.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        break;
    }
    case Answer::CloseMidBody:
        sendAll(fd, head + firstHalf);
        ::shutdown(fd, SHUT_WR);
        break;
    case Answer::PauseMidBody:
        if (sendAll(fd, head + firstHalf) && pause(nPauseMs)) {
            sendAll(fd, secondHalf);
        }
        break;
    case Answer::Trickle:
        if (sendAll(fd, head)) {
            for (const char c : body) {
                // At 50 ms a byte a 1000-byte body takes about 50 s; a stopping server cuts it
                // short.
                if (!pause(50) || !sendAll(fd, std::string(1, c))) {
                    break;
                }
            }
        }
        break;
    case Answer::ExtraBytes:
        // Content-Length still announces only the body, so kExtraBytes lie beyond it.
        sendAll(fd, head + body + kExtraBytes);
        break;
    }
    ::close(fd);
}

} // namespace faulttest
