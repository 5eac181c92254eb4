#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A TCP relay on 127.0.0.1 that stands for a site across the network: every piece of data it receives, in
// either direction, is passed on only after a fixed delay (25 ms each way gives a 50 ms round trip). Each
// accepted connection gets its own connection to the upstream port. Programs pointed at base() see the
// site as if it were that far away. Stops, with every relayed connection, on destruction.
class DelayingProxy
{
public:
    DelayingProxy(uint16_t nUpstreamPort, std::chrono::milliseconds oneWayDelay);
    ~DelayingProxy();
    DelayingProxy(const DelayingProxy&) = delete;
    DelayingProxy& operator=(const DelayingProxy&) = delete;

    uint16_t port() const { return m_nPort; }
    // http://127.0.0.1:<port>, without a trailing '/'.
    std::string base() const;
    // Connections accepted so far.
    int connections() const { return m_nConnections; }

private:
    void acceptLoop();
    void relay(int nClient);

    uint16_t m_nUpstreamPort;
    std::chrono::milliseconds m_delay;
    int m_nListen = -1;
    int m_stopPipe[2] = {-1, -1}; // written once to wake every loop for the end
    uint16_t m_nPort = 0;
    std::atomic<int> m_nConnections{0};
    std::mutex m_mutex; // guards m_vecRelays
    std::vector<std::thread> m_vecRelays;
    std::thread m_acceptThread;
};

} // namespace bench
