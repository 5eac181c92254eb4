#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "net.h"

// The built libnet.so, loaded by absolute path from the stage folder as quorrel loads it, and started.
// Shut down and unloaded on destruction.
class LoadedNet
{
public:
    // Throws std::runtime_error when the module or its export cannot be found.
    LoadedNet();
    ~LoadedNet();
    LoadedNet(const LoadedNet&) = delete;
    LoadedNet& operator=(const LoadedNet&) = delete;

    INet& net() { return *m_pNet; }
    void* handle() { return m_pHandle; }
    // Listens on 127.0.0.1 with the service's parameters; port 0 lets the kernel choose.
    IListener* listen(uint16_t port = 0, int32_t mode = 3);
    // Calls INet::shutdown once; the destructor does it otherwise.
    void shutdown();

private:
    void* m_pHandle = nullptr;
    INet* m_pNet = nullptr;
    bool m_bShutDown = false;
};

constexpr std::chrono::milliseconds kWaitLimit{20000};

// Polls a condition until it holds or the time is up; true when it held.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit = kWaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Accepts one connection, waiting for it to arrive; null when none came in time.
ISocket* acceptOne(IListener& listener, std::chrono::milliseconds limit = kWaitLimit);

// A byte stream in which every position has its own value pattern, so lost, doubled or reordered pieces show.
char patternByte(uint64_t position);
void fillPattern(char* target, uint64_t position, size_t length);
