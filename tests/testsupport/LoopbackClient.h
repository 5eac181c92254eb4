#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "ReplyParser.h"

namespace testsupport {

// The peer side of a test or a benchmark: a TCP client on 127.0.0.1. Two ways to read, not to be mixed on one
// connection: the collecting reads keep every byte in received() and wait with a deadline; the direct reads
// hand bytes to the caller and keep nothing. Closed on destruction.
class LoopbackClient
{
public:
    static constexpr std::chrono::milliseconds kWaitLimit{20000};
    // How long a connection waits for its port by default: a program that listens there may still be
    // starting, which takes many seconds under a sanitizer on a busy machine. The limit only tells that
    // start from a hang.
    static constexpr int kConnectLimitMs = 60000;

    // Connects, retrying until the port accepts or timeoutMs passed (connected() tells).
    explicit LoopbackClient(uint16_t nPort, int timeoutMs = kConnectLimitMs);
    // Connects like the constructor; throws std::runtime_error when the port did not accept in time.
    static LoopbackClient connectTo(uint16_t nPort, int timeoutMs = kConnectLimitMs);
    // Takes over a connected socket, such as one a listener accepted.
    static LoopbackClient adopt(int fd);
    ~LoopbackClient();
    LoopbackClient(LoopbackClient&& other) noexcept;
    LoopbackClient& operator=(LoopbackClient&& other) noexcept;
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Sends every byte in one call of the system (so they arrive together on loopback).
    bool send(const std::string& strBytes);
    // Sends every byte, in as many calls as it takes; throws std::runtime_error when that fails.
    void sendAll(const std::string& strBytes);
    void sendAll(const char* pData, std::size_t nSize);
    // Ends the sending side (FIN) and waits until the peer's kernel acknowledged it, so everything sent before
    // has arrived there too. False when that did not happen in time.
    bool finishSending(std::chrono::milliseconds limit = kWaitLimit);
    // Closes with a reset instead of an orderly end.
    void closeWithReset();
    void close();
    // Whether a new connection to the port is refused.
    static bool refused(uint16_t nPort);

    // Collecting reads.
    // Reads what has arrived so far without waiting and appends it to received().
    void drain();
    // Waits until at least nBytes have been received in all, or timeoutMs passed.
    bool waitForBytes(size_t nBytes, int timeoutMs = 20000);
    // Waits until the peer has closed the connection, or timeoutMs passed.
    bool waitForClose(int timeoutMs = 20000);
    const std::string& received() const { return m_strReceived; }
    // Waits for the whole resource reply that starts at nOffset of received(); nOffset moves past it.
    // Nothing when it was not complete in time.
    std::optional<Reply> readReply(size_t& nOffset, int timeoutMs = 10000);

    // Direct reads.
    // Bytes read (> 0), 0 when the peer closed or reset the connection, -1 when nothing came in time.
    ssize_t readSome(char* pBuffer, size_t nCapacity, std::chrono::milliseconds limit = kWaitLimit);
    // Reads until nSize bytes arrived, the peer closed or the time is up; returns what arrived.
    std::string readExactly(size_t nSize, std::chrono::milliseconds limit = kWaitLimit);
    // Reads until the peer closes; the bytes read, or -1 when it did not close in time.
    int64_t readUntilClosed(std::chrono::milliseconds limit = kWaitLimit);
    // For a benchmark, where a lost connection leaves no figure to print: waits up to timeoutMs for bytes and
    // reads what is there (at most nCapacity); 0 on timeout. Throws when the peer closed or reading failed.
    std::size_t receive(char* pBuffer, std::size_t nCapacity, int timeoutMs);
    // Like receive, without waiting; 0 when nothing is there.
    std::size_t receiveNow(char* pBuffer, std::size_t nCapacity);

    // A resource frame: the payload's length as 4 bytes little-endian, then the payload.
    static std::string frame(const std::string& strPayload);

private:
    LoopbackClient() = default;
    // Waits up to timeoutMs for bytes to read; false when none came (or polling failed).
    bool waitReadable(int timeoutMs) const;

    int m_fd = -1;
    bool m_bPeerClosed = false;
    std::string m_strReceived;
};

} // namespace testsupport
