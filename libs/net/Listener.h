#pragma once

#include "UniqueFd.h"
#include "net.h"

#include <cstdint>

class Net;

// A listening socket. Main thread only; accept never blocks. Accepted connections belong to Net.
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
};
