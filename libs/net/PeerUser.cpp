/*
 * Finds the user that owns the other end of a local IPv4 TCP connection by asking the kernel's
 * socket-diagnostics netlink interface about the peer's own socket. The netlink socket is opened
 * on first use and kept in m_netlink for later calls. A failed send or receive closes it, so the
 * next call opens a fresh one. Returns false when an address cannot be read, either end is not
 * IPv4, or the reply names no socket.
 */
#include "PeerUser.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool PeerUser::lookUp(int fd, uid_t& uid)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    // Both ends must be IPv4, because the request below fills only the first word of each address.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || local.sin_family != AF_INET ||
        peer.sin_family != AF_INET) {
        return false;
    }
    if (!m_netlink.valid()) {
        m_netlink = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (!m_netlink.valid()) {
            return false;
        }
    }

    // The peer's own socket: its source is the peer's address, its destination ours.
    struct Request
    {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // Every TCP state is accepted, so the peer's socket matches whatever state it is in.
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = peer.sin_port;
    request.body.id.idiag_dport = local.sin_port;
    request.body.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = local.sin_addr.s_addr;
    // With no cookie, the kernel matches by addresses and ports alone.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_netlink.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request)) {
        m_netlink.reset();
        return false;
    }

    // Aligned so that the start of the buffer can be read as a netlink header.
    alignas(nlmsghdr) char reply[8192];
    ssize_t count = 0;
    do {
        count = ::recv(m_netlink.get(), reply, sizeof reply, 0);
    } while (count < 0 && errno == EINTR);
    // A zero-length reply is treated like a failed read: the socket is dropped and no user is
    // given.
    if (count <= 0) {
        m_netlink.reset();
        return false;
    }
    // The first diagnostics message that is long enough to hold an inet_diag_msg gives the user.
    // An error or end message before it means no user is given.
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, static_cast<unsigned>(count));
         header = NLMSG_NEXT(header, count)) {
        if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            uid = message->idiag_uid;
            return true;
        }
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE) {
            return false;
        }
    }
    return false;
}
