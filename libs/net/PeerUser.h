#pragma once

#include <sys/types.h>

#include "util/UniqueResource.h"

// Tells which user owns the other end of an accepted loopback TCP connection. TCP keeps no credentials of
// its peer (SO_PEERCRED answers only for local sockets), but on loopback the peer's socket is on this
// machine, and the kernel's socket diagnostics (NETLINK_SOCK_DIAG) name its owner. Main thread only.
class PeerUser
{
public:
    // The owner of the peer's socket of the connected descriptor fd; false when it cannot be told.
    bool lookUp(int fd, uid_t& uid);

private:
    UniqueFd m_netlink; // opened on first use and kept
};
