/*
 * A test client for the loopback interface. The constructor keeps trying to connect until a
 * deadline, so a service that is still starting can be reached. Received bytes accumulate in
 * m_strReceived: drain() reads whatever has arrived without blocking, and waitForBytes and
 * waitForClose alternate drain() with poll() until their condition holds or time runs out. Once
 * m_bPeerClosed is set, drain() stops reading. frame() builds the length-prefixed resource frames
 * the service reads.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamps the wait at zero, because a negative timeout would make poll wait without limit.
int remainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

LoopbackClient::LoopbackClient(uint16_t nPort, int timeoutMs)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A fresh socket is needed on each attempt, because the failed one is closed before the
        // retry.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            // Disables batching of small writes, so short test messages go out immediately.
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return;
        }
        // Resets m_fd to -1, so connected() reports false if the deadline passes without a
        // connection.
        close();
        if (SteadyClock::now() >= deadline) {
            return;
        }
        // Nothing listens yet (a program still starting): try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LoopbackClient::~LoopbackClient()
{
    close();
}

bool LoopbackClient::send(const std::string& strBytes)
{
    if (m_fd < 0) {
        return false;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. Anything short
    // of a full write returns false.
    const ssize_t n = ::send(m_fd, strBytes.data(), strBytes.size(), MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(strBytes.size());
}

void LoopbackClient::drain()
{
    while (m_fd >= 0 && !m_bPeerClosed) {
        char buffer[65536];
        // Reads without blocking until the socket is empty (EAGAIN), the peer has closed (n == 0)
        // or an error occurs. A read interrupted by EINTR is retried.
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            m_strReceived.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            m_bPeerClosed = true;
        } else if (errno != EINTR) {
            return;
        }
    }
}

bool LoopbackClient::waitForBytes(size_t nBytes, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Draining first means bytes that have already arrived count before any waiting. The
        // result of poll is ignored, because the next drain rechecks.
        drain();
        if (m_strReceived.size() >= nBytes) {
            return true;
        }
        // If the peer has closed before nBytes arrived, no more can come, so the wait fails at
        // once.
        if (m_fd < 0 || m_bPeerClosed || SteadyClock::now() >= deadline) {
            return false;
        }
        pollfd readable{m_fd, POLLIN, 0};
        ::poll(&readable, 1, remainingMs(deadline));
    }
}

bool LoopbackClient::waitForClose(int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        drain();
        if (m_bPeerClosed) {
            return true;
        }
        if (m_fd < 0 || SteadyClock::now() >= deadline) {
            return false;
        }
        pollfd readable{m_fd, POLLIN, 0};
        ::poll(&readable, 1, remainingMs(deadline));
    }
}

void LoopbackClient::close()
{
    // Can be called repeatedly; only the first call closes the descriptor.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string LoopbackClient::frame(const std::string& strPayload)
{
    const auto n = static_cast<uint32_t>(strPayload.size());
    std::string strFrame;
    // Writes the length least significant byte first; for example, 5 becomes 05 00 00 00.
    for (int nShift = 0; nShift < 32; nShift += 8) {
        strFrame.push_back(static_cast<char>((n >> nShift) & 0xFF));
    }
    return strFrame + strPayload;
}

} // namespace testsupport
