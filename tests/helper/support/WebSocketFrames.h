#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The client's side of a WebSocket, written here independently of the service's code: the upgrade request,
// client frames (masked as browsers send them, or not) and a reader of the server's frames.
namespace testsupport {

constexpr const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";        // the key of RFC 6455's example
constexpr const char* kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="; // and its Sec-WebSocket-Accept

enum Opcode : uint8_t
{
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

// A browser's upgrade request; an empty origin leaves the Origin header out.
std::string upgradeRequest(const std::string& strOrigin, const std::string& strKey = kSampleKey);

// One frame as a client sends it: masked with a fixed key unless bMasked is false.
std::string clientFrame(uint8_t nOpcode, const std::string& strPayload, bool bFin = true, bool bMasked = true);

struct ServerFrame
{
    bool bFin;
    uint8_t nOpcode;
    bool bMasked;
    std::string strPayload;
};

// Reads the frame at nOffset of bytes received from the server and moves nOffset past it; none while the
// frame is not complete.
std::optional<ServerFrame> readServerFrame(const std::string& strBytes, size_t& nOffset);

} // namespace testsupport
