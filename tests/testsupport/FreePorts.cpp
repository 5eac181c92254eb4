#include "FreePorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "LoopbackAddress.h"

namespace testsupport {

namespace {

// A socket bound to 127.0.0.1:nPort (0: the kernel chooses), or -1.
int bindLoopback(uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = loopbackAddress(nPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Keeps every socket open until all ports are chosen, so the kernel cannot hand out one port
// twice; they are closed before returning, so another process may take a port before the caller
// binds it. On failure the sockets opened so far are closed before the throw.
std::vector<uint16_t> freeLoopbackPorts(size_t nCount)
{
    std::vector<int> vecFds;
    std::vector<uint16_t> vecPorts;
    for (size_t i = 0; i < nCount; ++i) {
        const int fd = bindLoopback(0);
        sockaddr_in address{};
        socklen_t nLength = sizeof(address);
        if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
            for (int open : vecFds) {
                ::close(open);
            }
            throw std::runtime_error("no free loopback port");
        }
        vecFds.push_back(fd);
        vecPorts.push_back(ntohs(address.sin_port));
    }
    for (int fd : vecFds) {
        ::close(fd);
    }
    return vecPorts;
}

PortBlocker::PortBlocker(uint16_t nPort) : m_fd(bindLoopback(nPort))
{
    // A failed bind or listen leaves m_fd at -1, so holding() is false and the destructor skips
    // the close.
    if (m_fd >= 0 && ::listen(m_fd, 1) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

PortBlocker::~PortBlocker()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Binding port 0 and reading the number back gives a port that no socket listens on while m_fd
// holds it.
RefusingPort::RefusingPort() : m_fd(bindLoopback(0))
{
    sockaddr_in address{};
    socklen_t nLength = sizeof(address);
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    m_nPort = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(m_fd);
}

std::string RefusingPort::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

} // namespace testsupport
