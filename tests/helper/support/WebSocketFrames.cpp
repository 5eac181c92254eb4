/*
 * Builds the client's bytes of a WebSocket exchange for tests. upgradeRequest writes the HTTP
 * upgrade for /door; clientFrame encodes one frame with the three length forms and optional
 * masking with a fixed key; readServerFrame parses one frame from bytes received so far and
 * advances the offset only when the frame is complete, so it can be called again as the buffer
 * grows.
 */
#include "WebSocketFrames.h"

namespace testsupport {

std::string upgradeRequest(const std::string& strOrigin, const std::string& strKey)
{
    // The Connection header lists keep-alive as well as Upgrade.
    std::string strRequest = "GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                             "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: " +
                             strKey + "\r\nSec-WebSocket-Version: 13\r\n";
    if (!strOrigin.empty()) {
        strRequest += "Origin: " + strOrigin + "\r\n";
    }
    return strRequest + "\r\n";
}

std::string clientFrame(uint8_t nOpcode, const std::string& strPayload, bool bFin, bool bMasked)
{
    std::string strFrame;
    // The first byte is the FIN bit plus the opcode, which is expected to be below 16.
    strFrame += static_cast<char>((bFin ? 0x80 : 0x00) | nOpcode);
    const char cMaskBit = bMasked ? static_cast<char>(0x80) : 0;
    const uint64_t nLength = strPayload.size();
    // Example: 125 bytes use the one-byte form; 126 use marker 126 and two big-endian bytes 0x00
    // 0x7E; 65536 use marker 127 and eight bytes.
    if (nLength < 126) {
        strFrame += static_cast<char>(cMaskBit | static_cast<char>(nLength));
    } else if (nLength < 65536) {
        strFrame += static_cast<char>(cMaskBit | 126);
        strFrame += static_cast<char>(nLength >> 8);
        strFrame += static_cast<char>(nLength & 0xFF);
    } else {
        strFrame += static_cast<char>(cMaskBit | 127);
        for (int nShift = 56; nShift >= 0; nShift -= 8) {
            strFrame += static_cast<char>((nLength >> nShift) & 0xFF);
        }
    }
    if (!bMasked) {
        return strFrame + strPayload;
    }
    const unsigned char aMask[4] = {0x37, 0xfa, 0x21, 0x3d};
    strFrame.append(reinterpret_cast<const char*>(aMask), 4);
    // Byte i of the payload is XORed with mask byte i % 4.
    for (size_t i = 0; i < strPayload.size(); ++i) {
        strFrame += static_cast<char>(strPayload[i] ^ aMask[i % 4]);
    }
    return strFrame;
}

std::optional<ServerFrame> readServerFrame(const std::string& strBytes, size_t& nOffset)
{
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(strBytes[nOffset + i]); };
    // Two bytes are the smallest header.
    if (strBytes.size() < nOffset + 2) {
        return std::nullopt;
    }
    ServerFrame frame{(byteAt(0) & 0x80) != 0, static_cast<uint8_t>(byteAt(0) & 0x0F), (byteAt(1) & 0x80) != 0, {}};
    uint64_t nLength = byteAt(1) & 0x7F;
    size_t nHeader = 2;
    if (nLength == 126 || nLength == 127) {
        const size_t nBytes = nLength == 126 ? 2 : 8;
        if (strBytes.size() < nOffset + 2 + nBytes) {
            return std::nullopt;
        }
        nLength = 0;
        for (size_t i = 0; i < nBytes; ++i) {
            // Extended lengths are big-endian.
            nLength = (nLength << 8) | byteAt(2 + i);
        }
        nHeader += nBytes;
    }
    if (frame.bMasked) {
        // A masked server frame's key is skipped and its payload is returned still masked.
        nHeader += 4;
    }
    // On every nullopt return nOffset is left where it was.
    if (strBytes.size() < nOffset + nHeader + nLength) {
        return std::nullopt;
    }
    frame.strPayload = strBytes.substr(nOffset + nHeader, nLength);
    nOffset += nHeader + nLength;
    return frame;
}

} // namespace testsupport
