#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IoThread.h"
#include "Listener.h"
#include "Socket.h"
#include "net.h"
#include "util/UniqueResource.h"

// The library's process-wide interface object: owns the I/O thread, every listener and every connection.
// Main thread only.
//
// Listeners stay alive until shutdown. A released connection's buffers and descriptor are freed at release, the
// object itself once the I/O thread has finished the pass in which it might still have reached it, so memory
// stays flat however many connections come and go.
class Net final : public INet
{
public:
    static Net& instance();

    // Modes: 3 is a TCP stream listener on an IPv4 address; there is no other.
    IListener* listen(const ListenParam* param) override;
    // Starts the I/O thread. Calling it again while running does nothing; after shutdown it starts afresh.
    void startup() override;
    // Stops the I/O thread, then closes and frees every listener and connection. Bytes still queued are dropped.
    void shutdown() override;

    // Takes an accepted connection into the library. Null when it cannot be watched; the descriptor is then
    // closed.
    Socket* adopt(UniqueFd fd);
    // A released connection (closed already): freed once the I/O thread can no longer reach it.
    void retire(Socket* socket);
    // Connection objects alive, released ones not yet freed included. For tests and benchmarks.
    size_t socketCount() const { return m_mapSocket.size() + m_listRetired.size(); }

    ~Net() override;

private:
    Net();

    std::unique_ptr<IoThread> m_pIoThread;
    std::string m_strStartupError; // why the I/O thread could not start; listen reports it
    std::vector<std::unique_ptr<Listener>> m_listListener;
    // Frees retired connections the I/O thread can no longer reach.
    void collect();

    std::unordered_map<Socket*, std::unique_ptr<Socket>> m_mapSocket;
    // Released connections with the I/O thread's pass at their release; freed once it has moved past it.
    std::vector<std::pair<uint64_t, std::unique_ptr<Socket>>> m_listRetired;
};
