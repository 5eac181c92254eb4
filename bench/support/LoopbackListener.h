#pragma once

#include <cstdint>

#include "LoopbackClient.h"

namespace bench {

// A listening socket on 127.0.0.1 with a port chosen by the kernel.
class LoopbackListener
{
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return m_nPort; }
    testsupport::LoopbackClient accept();

private:
    int m_fd = -1;
    uint16_t m_nPort = 0;
};

// True when nothing listens on 127.0.0.1:nPort (a bind with address reuse succeeds).
bool portFree(uint16_t nPort);
// A port that was free a moment ago, chosen by the kernel.
uint16_t freePort();

} // namespace bench
