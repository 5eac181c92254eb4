/*
 * Relays loopback TCP connections to an upstream port, holding back each chunk of received data
 * until a fixed delay has passed. The constructor listens on a port the system chooses and starts
 * an accept thread. Each accepted client gets its own relay thread, which opens an upstream
 * connection and pumps both directions through timed queues in one poll loop. The destructor
 * writes one byte to a pipe that wakes the accept loop and every relay loop, then joins all
 * threads before closing the sockets.
 */
#include "DelayingProxy.h"

#include <arpa/inet.h>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the system pick a free port; both the address and the port are stored in network
// byte order.
sockaddr_in loopback(uint16_t nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(nPort);
    return address;
}

// Turns off send coalescing so small pieces leave as soon as they fall due, adding no wait beyond
// the configured delay; a failure here is ignored.
void noDelay(int fd)
{
    const int nOne = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
}

// Data read from one side, due on the other side at a time.
struct Piece
{
    Clock::time_point due;
    std::string bytes;
};

// One direction of a relayed connection.
struct Direction
{
    int from;
    int to;
    std::deque<Piece> queue;
    bool bReadEnded = false; // the sender closed its side: shut down the other once the queue is empty
    bool bShutDown = false;
};

// Loops because send may take only part of the data; returns false on an error or a zero return,
// and MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + nDone, bytes.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

DelayingProxy::DelayingProxy(uint16_t nUpstreamPort, std::chrono::milliseconds oneWayDelay)
    : m_nUpstreamPort(nUpstreamPort), m_delay(oneWayDelay)
{
    m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t nLength = sizeof address;
    // Binding to port 0 and then reading the address back with getsockname yields the port
    // actually chosen; any failed step throws.
    if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_nListen, 64) != 0 ||
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0 ||
        ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("the delaying proxy cannot listen on 127.0.0.1");
    }
    m_nPort = ntohs(address.sin_port);
    // Started last, so every member the loop reads is already set.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

DelayingProxy::~DelayingProxy()
{
    const char byte = 1;
    (void)!::write(m_stopPipe[1], &byte, 1);
    // Joining the accept thread first means no relay is added to m_vecRelays while the loop below
    // walks it.
    m_acceptThread.join();
    for (std::thread& relay : m_vecRelays) {
        relay.join();
    }
    ::close(m_nListen);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

std::string DelayingProxy::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

void DelayingProxy::acceptLoop()
{
    while (true) {
        pollfd fds[2] = {{m_nListen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // The stop byte ends the loop even when a client is waiting to be accepted.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        const int nClient = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (nClient < 0) {
            continue;
        }
        ++m_nConnections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecRelays.emplace_back([this, nClient] { relay(nClient); });
    }
}

// If the upstream connection fails, the client is closed at once and so sees its connection end.
void DelayingProxy::relay(int nClient)
{
    const int nServer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_nUpstreamPort);
    if (nServer < 0 || ::connect(nServer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(nClient);
        if (nServer >= 0) {
            ::close(nServer);
        }
        return;
    }
    noDelay(nClient);
    noDelay(nServer);
    // Index 0 carries client to server and index 1 server to client; the poll slots below use the
    // same indices.
    Direction directions[2] = {{nClient, nServer, {}, false, false}, {nServer, nClient, {}, false, false}};
    char buffer[64 * 1024];
    bool bBroken = false;
    while (!bBroken && !(directions[0].bShutDown && directions[1].bShutDown)) {
        // Wait for data, the end, or the next piece that falls due.
        int nTimeout = -1;
        const auto now = Clock::now();
        for (const Direction& direction : directions) {
            if (!direction.queue.empty()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(direction.queue.front().due - now);
                // The +1 rounds the truncated wait up so poll does not wake just before the due
                // time and spin: due in 2.4 ms truncates to 2 and waits 3. An overdue piece gives
                // 0.
                const int nWait = static_cast<int>(std::max<std::int64_t>(0, wait.count() + 1));
                // Keeps the smallest wait over both directions; -1, when both queues are empty,
                // lets poll wait for data or the stop alone.
                nTimeout = nTimeout < 0 ? nWait : std::min(nTimeout, nWait);
            }
        }
        // A negative descriptor makes poll skip the entry, so a side already at its end is not
        // reported readable again and again.
        pollfd fds[3] = {{directions[0].bReadEnded ? -1 : nClient, POLLIN, 0},
                         {directions[1].bReadEnded ? -1 : nServer, POLLIN, 0},
                         {m_stopPipe[0], POLLIN, 0}};
        // On stop, pieces still queued are dropped.
        if (::poll(fds, 3, nTimeout) < 0 || (fds[2].revents & POLLIN) != 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            Direction& direction = directions[i];
            // POLLHUP and POLLERR also lead to recv, so the end or an error shows up as a return
            // of 0 or less.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::recv(direction.from, buffer, sizeof buffer, 0);
                if (n > 0) {
                    direction.queue.push_back(
                        Piece{Clock::now() + m_delay, std::string(buffer, static_cast<std::size_t>(n))});
                } else {
                    direction.bReadEnded = true;
                }
            }
            // Pieces are queued in arrival order with the same delay, so due times never decrease
            // and delivery can stop at the first piece not yet due.
            while (!direction.queue.empty() && direction.queue.front().due <= Clock::now()) {
                if (!writeAll(direction.to, direction.queue.front().bytes)) {
                    bBroken = true;
                    break;
                }
                direction.queue.pop_front();
            }
            // The half-close is passed on only once the queue is empty, so the end arrives after
            // the last delayed data.
            if (direction.bReadEnded && direction.queue.empty() && !direction.bShutDown) {
                ::shutdown(direction.to, SHUT_WR);
                direction.bShutDown = true;
            }
        }
    }
    ::close(nClient);
    ::close(nServer);
}

} // namespace bench
