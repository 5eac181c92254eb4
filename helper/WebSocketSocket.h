#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "WebSocketSession.h"
#include "net.h"

// A connection of the WebSocket door, seen by the service as a connection of the resource port: recv hands
// out the byte stream the peer's messages carry, send wraps the service's bytes in binary messages. Under
// it is a plain connection of the net library; the handshake, pongs and closes go out on it directly.
//
// The object stays in place after release (only its buffers go), so its address is never used for another
// connection while the service may still compare it. Threads: the service's main thread only.
class WebSocketSocket : public ISocket
{
public:
    // pRaw: the accepted connection; nPort: the door's port, for the log lines.
    WebSocketSocket(ISocket* pRaw, DoorOrigins origins, uint16_t nPort);
    ~WebSocketSocket() override = default;

    // A finished connection stays open a moment longer unless the peer closes it first, so that the last bytes
    // (a close frame, a refusal) leave before it goes: the library drops what it still holds at release, and
    // closing a connection with unread bytes resets it, which can make the peer lose the response. After a
    // refusal or a failure the peer may still be sending, so that moment is longer.
    static constexpr std::chrono::milliseconds kLingerAfterClose{100};
    static constexpr std::chrono::milliseconds kLingerAfterRefusal{1000};

    // Valid while the plain connection is, until the WebSocket has finished and lingered.
    bool isValid() override;
    // Plain chunks one recv reads at most while they yield no stream bytes.
    static constexpr int kMaxSilentChunks = 16;

    // Reads the plain connection until its bytes yield stream bytes; null once nothing more is pending, or after
    // kMaxSilentChunks chunks without any (the rest is read by later calls).
    const char* recv(uint32_t* length) override;
    // One binary message; -1 when the WebSocket is not open or the connection cannot send.
    int32_t send(const char* data, uint32_t length) override;
    // One binary message whose payload the plain connection sends from the file; -1 as for send.
    int32_t sendFile(int fd, uint32_t length) override;
    // What the plain connection still holds, and its close: the service's bound on unread replies applies here too.
    uint64_t queuedBytes() override { return m_pRaw != nullptr ? m_pRaw->queuedBytes() : 0; }
    void close() override;
    // Releases the plain connection and frees the session.
    void release() override;

    // The library has shut down and freed the plain connection: it is never touched again.
    void forget() { m_pRaw = nullptr; }

private:
    void writeOutgoing();

    ISocket* m_pRaw;
    const uint16_t m_nPort;
    std::unique_ptr<WebSocketSession> m_pSession; // null after release
    std::string m_strChunk;                       // what the last recv handed out, with a NUL after it
    bool m_bReported = false;
    std::chrono::steady_clock::time_point m_finishedAt; // set when the session was first seen finished
};
