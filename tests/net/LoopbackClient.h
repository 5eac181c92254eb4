#pragma once

#include "LoadedNet.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

// The peer side of a test: a plain blocking TCP client on 127.0.0.1, with a time limit on every read.
class LoopbackClient
{
public:
    // Connects; throws std::runtime_error when that fails.
    explicit LoopbackClient(uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void sendAll(const std::string& bytes);
    // Bytes read (> 0), 0 when the peer closed or reset the connection, -1 when nothing came in time.
    ssize_t readSome(char* buffer, size_t capacity, std::chrono::milliseconds limit = kWaitLimit);
    // Reads until size bytes arrived, the peer closed or the time is up; returns what arrived.
    std::string readExactly(size_t size, std::chrono::milliseconds limit = kWaitLimit);
    // Reads until the peer closes; the bytes read, or -1 when it did not close in time.
    int64_t readUntilClosed(std::chrono::milliseconds limit = kWaitLimit);
    // Ends the sending side (FIN) and waits until the peer's kernel acknowledged it, so everything sent before
    // has arrived there too. False when that did not happen in time.
    bool finishSending(std::chrono::milliseconds limit = kWaitLimit);
    // Closes with a reset instead of an orderly end.
    void closeWithReset();
    void close();
    // Whether a new connection to the port is refused.
    static bool refused(uint16_t port);

private:
    int m_nFd = -1;
};
