#pragma once

#include "net.h"

#include "IoThread.h"
#include "Listener.h"
#include "Socket.h"
#include "UniqueFd.h"

#include <memory>
#include <string>
#include <vector>

// The library's process-wide interface object: owns the I/O thread, every listener and every connection.
// Main thread only.
//
// Objects handed out stay alive until shutdown, released connections included, so a pointer the service still
// keeps is never reused for a newer connection. That costs a few hundred bytes per connection over the life of
// the service; the connection's buffers and descriptor are freed at release.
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

    ~Net() override;

private:
    Net();

    std::unique_ptr<IoThread> m_pIoThread;
    std::string m_strStartupError; // why the I/O thread could not start; listen reports it
    std::vector<std::unique_ptr<Listener>> m_listListener;
    std::vector<std::unique_ptr<Socket>> m_listSocket;
};
