#pragma once

#include <cstddef>
#include <string>

class DoorOrigins;

// The HTTP upgrade that opens a WebSocket connection (RFC 6455, section 4), on the server's side: reads the
// client's request, checks it and the page's origin, and gives the response to send. Pure text in, text
// out; no sockets.
class WebSocketHandshake
{
public:
    enum class Outcome
    {
        kIncomplete, // the request's blank line has not arrived yet
        kAccepted,   // send the response; WebSocket frames follow
        kRefused,    // send the response and close the connection
    };

    struct Answer
    {
        Outcome outcome = Outcome::kIncomplete;
        std::string strResponse; // the whole HTTP response, when not incomplete
        std::string strReason;   // why a request was refused, for the log line
        bool bForbiddenOrigin = false;
        size_t nConsumed = 0; // bytes of the request, up to and with its blank line; frames may follow
    };

    // A request line and headers larger than this are refused: a peer cannot make the door buffer more.
    static constexpr size_t kMaxRequestBytes = 8192;

    // strReceived: every byte received so far on the connection.
    static Answer answer(const std::string& strReceived, const DoorOrigins& origins);

    // Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64 of the SHA-1 of the key and the protocol's GUID.
    static std::string acceptKey(const std::string& strKey);
};
