/*
 * A blocking TCP client on the loopback address, acting as the peer of the library's sockets.
 * Every read goes through readSome, which waits with poll up to a limit and then makes one recv.
 * readExactly and readUntilClosed loop over readSome against a single deadline. The object owns
 * the descriptor and sets it to -1 once closed, so close may run more than once, the destructor
 * included.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure, errno is saved across close and restored, because the constructor reports it and
    // refused tests it for ECONNREFUSED. Failing to create the socket throws instead, even from
    // refused.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

LoopbackClient::LoopbackClient(uint16_t port) : m_nFd(connectTo(port))
{
    if (m_nFd < 0) {
        throw std::runtime_error("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    }
}

LoopbackClient::~LoopbackClient()
{
    close();
}

void LoopbackClient::sendAll(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the test program. A partial send resumes where it stopped, and a return of 0 is treated
        // as a failure.
        const ssize_t count = ::send(m_nFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        sent += static_cast<size_t>(count);
    }
}

ssize_t LoopbackClient::readSome(char* buffer, size_t capacity, std::chrono::milliseconds limit)
{
    pollfd entry{m_nFd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    // 0 is a timeout and -1 a poll error; both are reported as nothing having come.
    if (ready <= 0) {
        return -1;
    }
    const ssize_t count = ::recv(m_nFd, buffer, capacity, 0);
    return count < 0 ? 0 : count; // a reset ends the stream like a close
}

std::string LoopbackClient::readExactly(size_t size, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    while (bytes.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Each read asks for no more than is still missing, so bytes past size stay in the kernel.
        // For size 100000, the first read takes at most 65536 and the next at most 34464.
        const ssize_t count = readSome(buffer.data(), std::min(buffer.size(), size - bytes.size()), left);
        // A timeout or the peer's close ends the loop, and the caller gets a shorter string.
        if (count <= 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<size_t>(count));
    }
    return bytes;
}

int64_t LoopbackClient::readUntilClosed(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<char> buffer(256 * 1024);
    int64_t total = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return -1;
        }
        const ssize_t count = readSome(buffer.data(), buffer.size(), left);
        // Nothing came within the time left, or poll failed.
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            return total;
        }
        total += count;
    }
}

bool LoopbackClient::finishSending(std::chrono::milliseconds limit)
{
    // SHUT_WR sends the FIN but keeps the receiving side open.
    if (::shutdown(m_nFd, SHUT_WR) != 0) {
        return false;
    }
    // FIN_WAIT2: the peer acknowledged our FIN, and with it every byte sent before.
    return waitUntil(
        [this] {
            tcp_info info{};
            socklen_t size = sizeof info;
            return ::getsockopt(m_nFd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_FIN_WAIT2;
        },
        limit);
}

void LoopbackClient::closeWithReset()
{
    // Linger on with a zero time makes close drop unsent bytes and send a reset instead of a FIN.
    // A failing setsockopt is not checked.
    const linger option{1, 0};
    ::setsockopt(m_nFd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close();
}

void LoopbackClient::close()
{
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

bool LoopbackClient::refused(uint16_t port)
{
    const int fd = connectTo(port);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Any other failure, such as a timeout, answers false.
    return errno == ECONNREFUSED;
}
