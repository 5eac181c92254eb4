#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "LoopbackAddress.h"

namespace testsupport {

namespace {

using SteadyClock = std::chrono::steady_clock;

int remainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // The clamp matters because poll() waits forever on a negative timeout; an expired deadline
    // polls with 0 instead.
    return left > 0 ? static_cast<int>(left) : 0;
}

std::runtime_error systemError(const std::string& strWhat)
{
    // errno is read at this point, so the call must come right after the call that failed.
    return std::runtime_error(strWhat + ": " + std::strerror(errno));
}

// A socket connected to 127.0.0.1:nPort, or -1 with errno telling why.
int connectOnce(uint16_t nPort)
{
    // SOCK_CLOEXEC closes the descriptor on exec, so programs started by exec do not inherit the
    // connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = loopbackAddress(nPort);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // close() may change errno, so connect's error is saved and restored for refused() and
        // other callers.
        const int nError = errno;
        ::close(fd);
        errno = nError;
        return -1;
    }
    return fd;
}

} // namespace

LoopbackClient::LoopbackClient(uint16_t nPort, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A failed attempt leaves m_fd at -1, which connected() reports after the deadline.
        m_fd = connectOnce(nPort);
        if (m_fd >= 0) {
            // Requests are small and each one is waited for: no delay for coalescing.
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return;
        }
        // The deadline is checked after each attempt, so a timeoutMs of 0 still makes one try.
        if (SteadyClock::now() >= deadline) {
            return;
        }
        // Nothing listens yet (a program still starting): try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LoopbackClient LoopbackClient::connectTo(uint16_t nPort, int timeoutMs)
{
    LoopbackClient client(nPort, timeoutMs);
    if (!client.connected()) {
        throw std::runtime_error("port " + std::to_string(nPort) + " does not accept connections");
    }
    return client;
}

LoopbackClient LoopbackClient::adopt(int fd)
{
    // The fd is not checked: adopting -1 gives an unconnected client.
    LoopbackClient client;
    client.m_fd = fd;
    return client;
}

LoopbackClient::~LoopbackClient()
{
    close();
}

// The source is left at -1, so its destructor does not close the moved socket.
LoopbackClient::LoopbackClient(LoopbackClient&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_bPeerClosed(other.m_bPeerClosed),
      m_strReceived(std::move(other.m_strReceived))
{
}

LoopbackClient& LoopbackClient::operator=(LoopbackClient&& other) noexcept
{
    // Without this guard, a self-move would close the socket and then take over -1.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_bPeerClosed = other.m_bPeerClosed;
        m_strReceived = std::move(other.m_strReceived);
    }
    return *this;
}

bool LoopbackClient::send(const std::string& strBytes)
{
    if (m_fd < 0) {
        return false;
    }
    // One call with no retry: a short write or an error gives false. MSG_NOSIGNAL turns writing to
    // a closed peer into EPIPE instead of SIGPIPE.
    const ssize_t n = ::send(m_fd, strBytes.data(), strBytes.size(), MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(strBytes.size());
}

void LoopbackClient::sendAll(const std::string& strBytes)
{
    sendAll(strBytes.data(), strBytes.size());
}

void LoopbackClient::sendAll(const char* pData, std::size_t nSize)
{
    while (nSize > 0) {
        const ssize_t nSent = ::send(m_fd, pData, nSize, MSG_NOSIGNAL);
        // Only EINTR is retried; zero bytes or any other error throws.
        if (nSent < 0 && errno == EINTR) {
            continue;
        }
        if (nSent <= 0) {
            throw systemError("send");
        }
        pData += nSent;
        nSize -= static_cast<std::size_t>(nSent);
    }
}

bool LoopbackClient::finishSending(std::chrono::milliseconds limit)
{
    // On an unconnected client shutdown() fails, giving false.
    if (::shutdown(m_fd, SHUT_WR) != 0) {
        return false;
    }
    // FIN_WAIT2: the peer acknowledged our FIN, and with it every byte sent before.
    const auto deadline = SteadyClock::now() + limit;
    for (;;) {
        tcp_info info{};
        socklen_t nSize = sizeof(info);
        // TCP_INFO is Linux-specific; the state is polled every 1 ms until the deadline.
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &nSize) == 0 && info.tcpi_state == TCP_FIN_WAIT2) {
            return true;
        }
        if (SteadyClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackClient::closeWithReset()
{
    // Lingering with a zero timeout makes close() send a reset and drop unsent data.
    const linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    close();
}

void LoopbackClient::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool LoopbackClient::refused(uint16_t nPort)
{
    const int fd = connectOnce(nPort);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Any failure other than ECONNREFUSED, such as a socket error, gives false.
    return errno == ECONNREFUSED;
}

void LoopbackClient::drain()
{
    // The loop stops on EAGAIN, on end of stream, or silently on any other error.
    while (m_fd >= 0 && !m_bPeerClosed) {
        char buffer[65536];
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
        drain();
        if (m_strReceived.size() >= nBytes) {
            return true;
        }
        // The close is checked after draining, so bytes that arrived with it still count.
        if (m_fd < 0 || m_bPeerClosed || SteadyClock::now() >= deadline) {
            return false;
        }
        // The poll result is ignored; the loop checks the deadline again.
        waitReadable(remainingMs(deadline));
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
        waitReadable(remainingMs(deadline));
    }
}

std::optional<Reply> LoopbackClient::readReply(size_t& nOffset, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nEnd = nOffset;
        // replyAt() works on a copy, so nOffset moves only when a whole reply was found.
        if (std::optional<Reply> optReply = replyAt(m_strReceived, nEnd)) {
            nOffset = nEnd;
            return optReply;
        }
        // Asking for one byte more than is held waits for any new data; a timeout or peer close
        // ends with nothing.
        if (!waitForBytes(m_strReceived.size() + 1, remainingMs(deadline))) {
            return std::nullopt;
        }
    }
}

ssize_t LoopbackClient::readSome(char* pBuffer, size_t nCapacity, std::chrono::milliseconds limit)
{
    if (!waitReadable(static_cast<int>(limit.count()))) {
        return -1;
    }
    const ssize_t nRead = ::recv(m_fd, pBuffer, nCapacity, 0);
    // A recv() error is reported as 0, the same as an orderly close.
    return nRead < 0 ? 0 : nRead; // a reset ends the stream like a close
}

std::string LoopbackClient::readExactly(size_t nSize, std::chrono::milliseconds limit)
{
    const auto deadline = SteadyClock::now() + limit;
    std::string strBytes;
    std::vector<char> vecBuffer(64 * 1024);
    while (strBytes.size() < nSize) {
        const int nLeftMs = remainingMs(deadline);
        if (nLeftMs <= 0) {
            break;
        }
        // A read never asks for more than is missing, so no bytes beyond nSize are consumed: for
        // 100000, it reads at most 65536 and then at most 34464.
        const ssize_t nRead = readSome(vecBuffer.data(), std::min(vecBuffer.size(), nSize - strBytes.size()),
                                       std::chrono::milliseconds(nLeftMs));
        if (nRead <= 0) {
            // On close or timeout, the bytes read so far are returned.
            break;
        }
        strBytes.append(vecBuffer.data(), static_cast<size_t>(nRead));
    }
    return strBytes;
}

int64_t LoopbackClient::readUntilClosed(std::chrono::milliseconds limit)
{
    const auto deadline = SteadyClock::now() + limit;
    std::vector<char> vecBuffer(256 * 1024);
    int64_t nTotal = 0;
    for (;;) {
        const int nLeftMs = remainingMs(deadline);
        if (nLeftMs <= 0) {
            // Running out of time gives -1 even after bytes were read; the total is dropped.
            return -1;
        }
        const ssize_t nRead = readSome(vecBuffer.data(), vecBuffer.size(), std::chrono::milliseconds(nLeftMs));
        if (nRead < 0) {
            return -1;
        }
        if (nRead == 0) {
            return nTotal;
        }
        nTotal += nRead;
    }
}

std::size_t LoopbackClient::receive(char* pBuffer, std::size_t nCapacity, int timeoutMs)
{
    pollfd entry{m_fd, POLLIN, 0};
    const int nReady = ::poll(&entry, 1, timeoutMs);
    // An interrupted poll counts as a timeout and returns 0.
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
        const ssize_t nRead = ::recv(m_fd, pBuffer, nCapacity, MSG_DONTWAIT);
        if (nRead > 0) {
            return static_cast<std::size_t>(nRead);
        }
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

std::string LoopbackClient::frame(const std::string& strPayload)
{
    // The length is cut to 32 bits; a 5-byte payload gets the prefix 05 00 00 00.
    const auto n = static_cast<uint32_t>(strPayload.size());
    std::string strFrame;
    for (int nShift = 0; nShift < 32; nShift += 8) {
        strFrame.push_back(static_cast<char>((n >> nShift) & 0xFF));
    }
    return strFrame + strPayload;
}

bool LoopbackClient::waitReadable(int timeoutMs) const
{
    pollfd entry{m_fd, POLLIN, 0};
    // A hang-up or error also makes poll() report ready, so the read that follows sees it.
    return ::poll(&entry, 1, timeoutMs) > 0;
}

} // namespace testsupport
