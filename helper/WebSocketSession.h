#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <wslay/wslay.h>

#include "DoorOrigins.h"

// One WebSocket connection on the server's side, without a socket: bytes from the peer go in, and out come
// the bytes to write back and the byte stream the peer's messages carry. First the HTTP upgrade
// (WebSocketHandshake), then frames through wslay's event API: masked client frames are required, pings
// are answered with pongs, a close is answered with a close. Messages are not kept whole: the payload of
// every data frame (binary, text or continuation) joins the stream as it arrives, so a peer's message
// size does not decide what is held here, and frames may split or join the stream's own frames freely.
//
// Threads: one thread at a time (the service's main thread).
class WebSocketSession
{
public:
    enum class State
    {
        kHandshake, // waiting for the whole upgrade request
        kOpen,      // messages flow both ways
        kFinished,  // refused, failed or closed: write what is pending, then close the connection
    };

    // A data frame may declare at most this many payload bytes; a longer one fails the connection (close
    // 1009). Payloads are streamed, so this is no buffer size: it only turns away absurd declarations.
    static constexpr uint64_t kMaxFramePayload = 4u << 20;

    explicit WebSocketSession(DoorOrigins origins);
    ~WebSocketSession();
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    // Bytes received from the peer, in order.
    void receive(const char* pData, size_t nLength);
    // Wraps bytes of the service's stream in one binary message. False, with nothing added, unless open.
    bool sendMessage(const char* pData, size_t nLength);
    // Starts one binary message of nLength bytes that the caller writes after takeOutgoing's bytes itself (a
    // file the connection sends without reading it here). False, with nothing added, unless open.
    bool startBinaryMessage(uint64_t nLength);

    // The bytes to write to the peer since the last call (handshake response, frames).
    std::string takeOutgoing();
    // The stream bytes the peer's messages carried since the last call.
    std::string takeStream();

    State state() const { return m_state; }
    // Set when the handshake was refused because of the page's origin: the Origin header as received.
    const std::string& forbiddenOrigin() const { return m_strForbiddenOrigin; }
    bool originRefused() const { return m_bOriginRefused; }
    // True once the peer's close was received and answered.
    bool closedByPeer() const { return m_pCtx != nullptr && wslay_event_get_close_received(m_pCtx) != 0; }
    // Why the connection finished without a close from the peer ("" when it did not, or did so).
    const std::string& failure() const { return m_strFailure; }

private:
    void receiveHandshake(const char* pData, size_t nLength);
    void receiveFrames(const char* pData, size_t nLength);
    void flushFrames();
    void updateState();

    static ssize_t onRecv(wslay_event_context_ptr pCtx, uint8_t* pBuf, size_t nLength, int nFlags, void* pUser);
    static ssize_t onSend(wslay_event_context_ptr pCtx, const uint8_t* pData, size_t nLength, int nFlags, void* pUser);
    static void onFrameStart(wslay_event_context_ptr pCtx, const wslay_event_on_frame_recv_start_arg* pArg,
                             void* pUser);
    static void onFrameChunk(wslay_event_context_ptr pCtx, const wslay_event_on_frame_recv_chunk_arg* pArg,
                             void* pUser);

    const DoorOrigins m_origins;
    State m_state = State::kHandshake;
    std::string m_strRequest; // the handshake request so far (bounded by WebSocketHandshake)
    wslay_event_context_ptr m_pCtx = nullptr;
    const char* m_pInput = nullptr; // what onRecv hands to wslay during receive()
    size_t m_nInputLeft = 0;
    bool m_bDataFrame = false; // the frame being received carries stream bytes (not a control frame)
    std::string m_strOutgoing;
    std::string m_strStream;
    std::string m_strForbiddenOrigin;
    bool m_bOriginRefused = false;
    std::string m_strFailure;
};
