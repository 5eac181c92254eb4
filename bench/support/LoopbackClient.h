#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// A blocking TCP connection to 127.0.0.1. Errors and a closed peer throw std::runtime_error: a
// benchmark that loses its connection has no figure to print.
class LoopbackClient
{
public:
    // Connects, retrying until the port accepts or nTimeoutMs have passed.
    static LoopbackClient connectTo(uint16_t nPort, int nTimeoutMs = 5000);

    LoopbackClient() = default;
    explicit LoopbackClient(int fd) : m_fd(fd) {}
    ~LoopbackClient();
    LoopbackClient(LoopbackClient&& other) noexcept;
    LoopbackClient& operator=(LoopbackClient&& other) noexcept;
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    int fd() const { return m_fd; }
    void sendAll(const std::string& strBytes);
    void sendAll(const char* pData, std::size_t nSize);
    // Waits up to nTimeoutMs for bytes and reads what is there (at most nCapacity); 0 on timeout.
    std::size_t receive(char* pBuffer, std::size_t nCapacity, int nTimeoutMs);
    // Reads what is there without waiting; 0 when nothing is.
    std::size_t receiveNow(char* pBuffer, std::size_t nCapacity);
    void close();

private:
    int m_fd = -1;
};

} // namespace bench
