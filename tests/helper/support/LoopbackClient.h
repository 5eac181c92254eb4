#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// A TCP client on 127.0.0.1 that speaks the service's formats: raw bytes, length-prefixed frames, and
// reads that wait with a deadline. Closed on destruction.
class LoopbackClient
{
public:
    // Connects, retrying until the port accepts or timeoutMs passed (connected() tells).
    explicit LoopbackClient(uint16_t nPort, int timeoutMs = 5000);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    // Sends every byte in one call of the system (so they arrive together on loopback).
    bool send(const std::string& strBytes);
    // Reads what has arrived so far without waiting and appends it to received().
    void drain();
    // Waits until at least nBytes have been received in all, or timeoutMs passed.
    bool waitForBytes(size_t nBytes, int timeoutMs = 20000);
    // Waits until the peer has closed the connection, or timeoutMs passed.
    bool waitForClose(int timeoutMs = 20000);
    const std::string& received() const { return m_strReceived; }
    void close();

    // A resource frame: the payload's length as 4 bytes little-endian, then the payload.
    static std::string frame(const std::string& strPayload);

private:
    int m_fd = -1;
    bool m_bPeerClosed = false;
    std::string m_strReceived;
};

} // namespace testsupport
