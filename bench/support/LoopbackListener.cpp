#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "LoopbackAddress.h"

namespace bench {

namespace {

std::runtime_error systemError(const std::string& strWhat)
{
    return std::runtime_error(strWhat + ": " + std::strerror(errno));
}

// A bound socket with address reuse, or -1.
int boundSocket(uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int nOne = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne);
    const sockaddr_in address = testsupport::loopbackAddress(nPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t nLength = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength);
    // getsockname reports the port the kernel picked for a bind to port 0, in network byte order.
    return ntohs(address.sin_port);
}

} // namespace

LoopbackListener::LoopbackListener() : m_fd(boundSocket(0))
{
    // Port 0 lets the kernel pick; up to 16 pending connections are queued.
    if (m_fd < 0 || ::listen(m_fd, 16) != 0) {
        throw systemError("listen");
    }
    m_nPort = boundPort(m_fd);
}

LoopbackListener::~LoopbackListener()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

testsupport::LoopbackClient LoopbackListener::accept()
{
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        throw systemError("accept");
    }
    return testsupport::LoopbackClient::adopt(fd);
}

bool portFree(uint16_t nPort)
{
    const int fd = boundSocket(nPort);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

uint16_t freePort()
{
    const int fd = boundSocket(0);
    if (fd < 0) {
        throw systemError("bind");
    }
    const uint16_t nPort = boundPort(fd);
    ::close(fd);
    return nPort;
}

} // namespace bench
