#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net.h"

namespace restest {

// A connection that keeps every send as it was made, so a test sees both the bytes of a reply and how
// they were split into sends. Only the service's main thread calls it.
class ResRecordingSocket : public ISocket
{
public:
    bool isValid() override { return !m_bClosed; }
    const char* recv(uint32_t* length) override
    {
        *length = 0;
        return nullptr;
    }
    int32_t send(const char* data, uint32_t length) override
    {
        m_vecSends.emplace_back(data, length);
        return static_cast<int32_t>(length);
    }
    void release() override {}
    uint64_t queuedBytes() override { return m_nQueued; }
    void close() override { m_bClosed = true; }

    // What the socket reports as sent and not yet read by its peer.
    void setQueuedBytes(uint64_t nQueued) { m_nQueued = nQueued; }
    bool closed() const { return m_bClosed; }

    const std::vector<std::string>& sends() const { return m_vecSends; }
    std::string bytes() const
    {
        std::string strAll;
        for (const std::string& strSend : m_vecSends) {
            strAll += strSend;
        }
        return strAll;
    }

private:
    std::vector<std::string> m_vecSends;
    uint64_t m_nQueued = 0;
    bool m_bClosed = false;
};

// The bytes of one reply: 2-byte little-endian name length, name, 4-byte little-endian data length, data.
inline std::string replyBytes(const std::string& name, const std::string& data)
{
    std::string strReply;
    strReply += static_cast<char>(name.size() & 0xFF);
    strReply += static_cast<char>((name.size() >> 8) & 0xFF);
    strReply += name;
    for (int i = 0; i < 4; ++i) {
        strReply += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    }
    return strReply + data;
}

// The reply that marks a resource unavailable: data length 1 and the byte 0xFF.
inline std::string markerBytes(const std::string& name)
{
    return replyBytes(name, std::string(1, static_cast<char>(0xFF)));
}

} // namespace restest
