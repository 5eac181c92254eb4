/*
 * Implements the blocking loopback connection used by the benchmarks. connectTo tries a fresh
 * socket every 5 ms until connect succeeds or the deadline passes, and the descriptor is then
 * owned by one move-only object. sendAll loops until every byte is written, and receive combines
 * poll with a non-blocking recv. Failures throw std::runtime_error carrying the errno text.
 */
#include "LoopbackClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

std::runtime_error systemError(const std::string& strWhat)
{
    // Reads errno when called, so it is built right after the failing call, before anything else
    // can change errno.
    return std::runtime_error(strWhat + ": " + std::strerror(errno));
}

sockaddr_in loopbackAddress(uint16_t nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

LoopbackClient LoopbackClient::connectTo(uint16_t nPort, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // A new socket for each attempt, since the failed one is closed; SOCK_CLOEXEC keeps the
        // descriptor out of programs started later.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw systemError("socket");
        }
        const sockaddr_in address = loopbackAddress(nPort);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // Requests are small and each one is waited for: no delay for coalescing.
            const int nOne = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
            return LoopbackClient(fd);
        }
        ::close(fd);
        // The deadline is checked only after a failed attempt, so at least one connect is tried
        // even with a timeout of 0.
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("port " + std::to_string(nPort) + " does not accept connections");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LoopbackClient::~LoopbackClient()
{
    close();
}

// The moved-from object gets -1, so its destructor closes nothing.
LoopbackClient::LoopbackClient(LoopbackClient&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

LoopbackClient& LoopbackClient::operator=(LoopbackClient&& other) noexcept
{
    // Without this test, self-assignment would close the descriptor and then keep the closed
    // number.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void LoopbackClient::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void LoopbackClient::sendAll(const std::string& strBytes)
{
    sendAll(strBytes.data(), strBytes.size());
}

void LoopbackClient::sendAll(const char* pData, std::size_t nSize)
{
    while (nSize > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the benchmark.
        const ssize_t nSent = ::send(m_fd, pData, nSize, MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR) {
            continue;
        }
        if (nSent < 0) {
            throw systemError("send");
        }
        // send may write only part, e.g. 100 of 300 bytes advances by 100 and loops for the other
        // 200.
        pData += nSent;
        nSize -= static_cast<std::size_t>(nSent);
    }
}

std::size_t LoopbackClient::receive(char* pBuffer, std::size_t nCapacity, int nTimeoutMs)
{
    pollfd entry{m_fd, POLLIN, 0};
    const int nReady = ::poll(&entry, 1, nTimeoutMs);
    // An interrupted poll falls through to the next test and returns 0, like a timeout.
    if (nReady < 0 && errno != EINTR) {
        throw systemError("poll");
    }
    if (nReady <= 0) {
        return 0;
    }
    return receiveNow(pBuffer, nCapacity);
}

std::size_t LoopbackClient::receiveNow(char* pBuffer, std::size_t nCapacity)
{
    for (;;) {
        // MSG_DONTWAIT makes recv report EAGAIN instead of blocking when nothing is there.
        const ssize_t nRead = ::recv(m_fd, pBuffer, nCapacity, MSG_DONTWAIT);
        if (nRead > 0) {
            return static_cast<std::size_t>(nRead);
        }
        // A zero-byte read is the peer's orderly shutdown; it throws because a return of 0 already
        // means no data yet.
        if (nRead == 0) {
            throw std::runtime_error("the peer closed the connection");
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        throw systemError("recv");
    }
}

} // namespace bench
