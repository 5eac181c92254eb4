// The WebSocket door's protocol as WebSocketSession receives it from a page or any local peer.
//
// Input: one mode byte, then the rest as described for the mode.
// - Mode 0 (raw): every byte is the peer's, cut into chunks (16-bit little-endian header, bits 0-14 the
//   length). Checked: nothing breaks; the handshake holds at most its bound; everything written back is a
//   whole HTTP response followed by whole unmasked server frames; the stream never holds more bytes than the
//   peer sent; once finished, the session takes nothing more in and sends nothing more.
// - Mode 1 (valid peer): after a good upgrade request, records each make a frame a browser could send
//   (byte: kind and fin; byte: length; payload), masked, and the whole is cut into chunks by further header
//   words. Checked: the stream is exactly the data frames' payloads in order, every ping gets one pong with
//   its payload (pings read together with a close may go unanswered), and the session stays open until a
//   close, which it answers.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DoorOrigins.h"
#include "FuzzSupport.h"
#include "WebSocketHandshake.h"
#include "WebSocketSession.h"

namespace {

const std::string kOrigin = "http://127.0.0.1:8480";

struct ServerFrame
{
    uint8_t nOpcode;
    std::string strPayload;
};

// Reads the server's frames from the front of bytes; false when a frame is cut or masked.
bool readServerFrames(const std::string& bytes, std::vector<ServerFrame>& frames)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 2) {
            return false;
        }
        const auto b0 = static_cast<unsigned char>(bytes[pos]);
        const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
        if ((b1 & 0x80) != 0 || (b0 & 0x70) != 0) {
            return false;
        }
        uint64_t length = b1 & 0x7F;
        size_t header = 2;
        if (length >= 126) {
            const size_t width = length == 126 ? 2 : 8;
            if (bytes.size() - pos < 2 + width) {
                return false;
            }
            length = 0;
            for (size_t i = 0; i < width; ++i) {
                length = (length << 8) | static_cast<unsigned char>(bytes[pos + 2 + i]);
            }
            header += width;
        }
        if (bytes.size() - pos - header < length) {
            return false;
        }
        frames.push_back({static_cast<uint8_t>(b0 & 0x0F), bytes.substr(pos + header, length)});
        pos += header + length;
    }
    return true;
}

std::string upgradeRequest()
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:8491\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
           kOrigin + "\r\n\r\n";
}

std::string maskedFrame(uint8_t first, const std::string& payload, uint8_t maskSeed)
{
    std::string frame(1, static_cast<char>(first));
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    const uint8_t mask[4] = {maskSeed, static_cast<uint8_t>(maskSeed * 7 + 1), static_cast<uint8_t>(maskSeed ^ 0x5A),
                             static_cast<uint8_t>(maskSeed + 99)};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return frame;
}

void fuzzRaw(fuzzsupport::InputReader& input, const std::string& what)
{
    WebSocketSession session(DoorOrigins({kOrigin}, ""));
    std::string outgoing;
    size_t sent = 0;
    size_t streamed = 0;
    bool finishedBefore = false;
    while (input.remaining() > 0) {
        const std::string chunk = input.bytes(input.word() & 0x7FFF);
        sent += chunk.size();
        session.receive(chunk.data(), chunk.size());
        const std::string out = session.takeOutgoing();
        const std::string stream = session.takeStream();
        FUZZ_CHECK(!finishedBefore || (out.empty() && stream.empty()), what + ": active after finishing");
        outgoing += out;
        streamed += stream.size();
        finishedBefore = session.state() == WebSocketSession::State::kFinished;
    }
    FUZZ_CHECK(streamed <= sent, what + ": more stream than input");
    if (outgoing.empty()) {
        FUZZ_CHECK(session.state() != WebSocketSession::State::kOpen, what + ": open without a response");
        return;
    }
    const size_t end = outgoing.find("\r\n\r\n");
    FUZZ_CHECK(outgoing.rfind("HTTP/1.1 ", 0) == 0 && end != std::string::npos, what + ": no HTTP response first");
    const bool accepted = outgoing.rfind("HTTP/1.1 101 ", 0) == 0;
    std::vector<ServerFrame> frames;
    FUZZ_CHECK(readServerFrames(outgoing.substr(end + 4), frames), what + ": cut or masked server frame");
    FUZZ_CHECK(accepted || frames.empty(), what + ": frames after a refusal");
}

void fuzzValidPeer(fuzzsupport::InputReader& input, const std::string& what)
{
    // The frames a browser could send: data messages in one or more frames, pings and pongs between them,
    // perhaps a close at the end.
    std::string wire = upgradeRequest();
    std::string expectedStream;
    std::vector<std::string> expectedPongs;
    bool inMessage = false;
    bool textMessage = false;
    bool closed = false;
    uint8_t seed = 0;
    for (int n = 0; n < 64 && input.remaining() >= 2 && !closed; ++n) {
        const uint8_t kind = input.byte();
        std::string payload = input.bytes(input.byte());
        ++seed;
        switch (kind % 6) {
        case 0: // a data frame: binary (or text) to start, continuation inside a message
        case 1:
        case 2: {
            const bool fin = (kind & 0x10) != 0;
            const uint8_t opcode = inMessage ? 0x0 : ((kind & 0x20) != 0 ? 0x1 : 0x2);
            // A text message must be UTF-8 (the session refuses others with 1007): ASCII here. The kind of a
            // continuation is its message's.
            if (opcode == 0x1 || (inMessage && textMessage)) {
                for (char& c : payload) {
                    c = static_cast<char>(c & 0x7F);
                }
            }
            if (!inMessage) {
                textMessage = opcode == 0x1;
            }
            wire += maskedFrame(static_cast<uint8_t>((fin ? 0x80 : 0) | opcode), payload, seed);
            expectedStream += payload;
            inMessage = !fin;
            break;
        }
        case 3: // ping
            wire += maskedFrame(0x89, payload.substr(0, 125), seed);
            expectedPongs.push_back(payload.substr(0, 125));
            break;
        case 4: // pong
            wire += maskedFrame(0x8A, payload.substr(0, 125), seed);
            break;
        default: // close with the normal code
            wire += maskedFrame(0x88, std::string("\x03\xe8", 2), seed);
            closed = true;
            break;
        }
    }

    WebSocketSession session(DoorOrigins({kOrigin}, ""));
    std::string outgoing;
    std::string stream;
    size_t pos = 0;
    while (pos < wire.size()) {
        const size_t cut = 1 + input.word() % 4096;
        const std::string chunk = wire.substr(pos, cut);
        pos += chunk.size();
        session.receive(chunk.data(), chunk.size());
        outgoing += session.takeOutgoing();
        stream += session.takeStream();
    }
    FUZZ_CHECK(stream == expectedStream, what + ": stream differs (" + session.failure() + ")");
    const size_t end = outgoing.find("\r\n\r\n");
    FUZZ_CHECK(outgoing.rfind("HTTP/1.1 101 ", 0) == 0 && end != std::string::npos, what + ": not accepted");
    std::vector<ServerFrame> frames;
    FUZZ_CHECK(readServerFrames(outgoing.substr(end + 4), frames), what + ": cut or masked server frame");
    std::vector<std::string> pongs;
    size_t closes = 0;
    for (const ServerFrame& frame : frames) {
        if (frame.nOpcode == 0xA) {
            pongs.push_back(frame.strPayload);
        } else if (frame.nOpcode == 0x8) {
            ++closes;
        } else {
            FUZZ_CHECK(false, what + ": unexpected server frame");
        }
    }
    // Pings read together with a close may go unanswered: the close ends the conversation.
    const bool pongsMatch =
        closed ? pongs.size() <= expectedPongs.size() && std::equal(pongs.begin(), pongs.end(), expectedPongs.begin())
               : pongs == expectedPongs;
    FUZZ_CHECK(pongsMatch, what + ": pongs differ");
    FUZZ_CHECK(closes == (closed ? 1u : 0u), what + ": closes differ");
    FUZZ_CHECK((session.state() == WebSocketSession::State::kFinished) == closed, what + ": wrong state");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputReader input(data, size);
    const std::string what =
        "input \"" + fuzzsupport::printable(std::string(reinterpret_cast<const char*>(data), size)) + "\"";
    if (input.byte() % 2 == 0) {
        fuzzRaw(input, what);
    } else {
        fuzzValidPeer(input, what);
    }
    return 0;
}
