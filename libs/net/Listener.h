#pragma once

#include <cstdint>

#include "PeerUser.h"
#include "net.h"
#include "util/UniqueResource.h"

class Net;

// A listening socket. Main thread only; accept never blocks. Accepted connections belong to Net. A connection
// from a process of another user is closed as soon as it is taken off the queue: the service answers and
// writes files for its own user only.
class Listener final : public IListener
{
public:
    Listener(UniqueFd fd, uint16_t port, Net& net);
    ~Listener() override = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool accept(ISocket** socket) override;
    uint16_t port() override { return m_nPort; }

private:
    UniqueFd m_fd;
    uint16_t m_nPort;
    Net& m_net;
    PeerUser m_peerUser;
};
