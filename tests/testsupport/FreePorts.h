#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// nCount distinct TCP ports on 127.0.0.1 that the kernel reports free right now: each is bound to port 0
// and read back, all held until the last is chosen. For code that can only be given a port number.
std::vector<uint16_t> freeLoopbackPorts(size_t nCount);

// A listening socket on 127.0.0.1 holding a port, so that nobody else can bind it. Closed on destruction.
class PortBlocker
{
public:
    explicit PortBlocker(uint16_t nPort);
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;

    bool holding() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A loopback port bound to a socket that never listens: connecting to it is refused at once.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;

private:
    int m_fd = -1;
    uint16_t m_nPort = 0;
};

} // namespace testsupport
