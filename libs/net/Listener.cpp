#include "Listener.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Net.h"

namespace {

// Errors that concern only the connection just taken off the queue (it was aborted, or the network under it
// failed), not the listener: the next pending connection may be fine.
bool skipsOneConnection(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

Listener::Listener(UniqueFd fd, uint16_t port, Net& net) : m_fd(std::move(fd)), m_nPort(port), m_net(net) {}

bool Listener::accept(ISocket** socket)
{
    if (!socket) {
        return false;
    }
    for (;;) {
        // Asked every tick on every port, and nearly always with nothing pending: an empty accept4 still
        // allocates and frees a socket in the kernel, many times what this look at the queue costs.
        pollfd pending{m_fd.get(), POLLIN, 0};
        if (::poll(&pending, 1, 0) <= 0 || (pending.revents & POLLIN) == 0) {
            return false;
        }
        UniqueFd fd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (skipsOneConnection(errno)) {
                continue;
            }
            // Nothing pending, or out of descriptors or memory: the connection waits in the queue for the next
            // call.
            return false;
        }
        // When the owner cannot be told, the connection is refused too.
        uid_t owner = 0;
        if (!m_peerUser.lookUp(fd.get(), owner) || owner != ::geteuid()) {
            continue;
        }
        if (Socket* accepted = m_net.adopt(std::move(fd))) {
            *socket = accepted;
            return true;
        }
    }
}
