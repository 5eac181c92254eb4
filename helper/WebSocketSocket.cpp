/*
 * Puts a WebSocketSession on top of a plain ISocket. recv pulls raw chunks, feeds them to the
 * session, writes the session's output back at once and hands out stream bytes; send and sendFile
 * frame the service's bytes before the plain connection sends them. writeOutgoing flushes the
 * session's output and records when the session finished, which isValid uses for the linger.
 */
#include "WebSocketSocket.h"

#include <unistd.h>
#include <utility>

#include "CheckLines.h"
#include "general.h"

namespace {

// The Origin header is the peer's text: only printable characters, and not too many, reach the log.
std::string printable(const std::string& strText)
{
    std::string strShown;
    // At most 200 characters, each byte outside 0x20–0x7E shown as '?': "a\nb" becomes "a?b".
    for (const char c : strText.substr(0, 200)) {
        const auto nCode = static_cast<unsigned char>(c);
        strShown += nCode >= 0x20 && nCode < 0x7f ? c : '?';
    }
    return strShown;
}

} // namespace

WebSocketSocket::WebSocketSocket(ISocket* pRaw, DoorOrigins origins, uint16_t nPort)
    : m_pRaw(pRaw), m_nPort(nPort), m_pSession(std::make_unique<WebSocketSession>(std::move(origins)))
{
}

bool WebSocketSocket::isValid()
{
    // A dead plain connection ends validity at once, without any linger.
    if (m_pRaw == nullptr || m_pSession == nullptr || !m_pRaw->isValid()) {
        return false;
    }
    if (m_pSession->state() != WebSocketSession::State::kFinished) {
        return true;
    }
    // The linger counts from m_finishedAt, set by writeOutgoing.
    const auto linger = m_pSession->closedByPeer() ? kLingerAfterClose : kLingerAfterRefusal;
    return std::chrono::steady_clock::now() - m_finishedAt < linger;
}

const char* WebSocketSocket::recv(uint32_t* length)
{
    *length = 0;
    if (m_pRaw == nullptr || m_pSession == nullptr) {
        return nullptr;
    }
    // Bytes that carry no stream (a refused peer that goes on sending, control frames) are read for a bounded
    // share of a call; the rest waits for the next one, so that such a peer cannot hold up the tick.
    for (int nChunk = 0; nChunk < kMaxSilentChunks; ++nChunk) {
        uint32_t nLength = 0;
        const char* pData = m_pRaw->recv(&nLength);
        if (pData == nullptr) {
            return nullptr;
        }
        m_pSession->receive(pData, nLength);
        // Flushed after every chunk, so handshake responses, pongs and closes leave before the
        // next chunk is read.
        writeOutgoing();
        // Held in a member so the returned pointer stays valid until the next recv or release.
        m_strChunk = m_pSession->takeStream();
        if (!m_strChunk.empty()) {
            *length = static_cast<uint32_t>(m_strChunk.size());
            return m_strChunk.c_str();
        }
    }
    return nullptr;
}

int32_t WebSocketSocket::send(const char* data, uint32_t length)
{
    // sendMessage refuses once a close was sent or received, as well as when the session is not
    // open.
    if (m_pRaw == nullptr || m_pSession == nullptr || !m_pSession->sendMessage(data, length)) {
        return -1;
    }
    const std::string strFrames = m_pSession->takeOutgoing();
    // The result is the plain connection's, for the framed bytes.
    return m_pRaw->send(strFrames.data(), static_cast<uint32_t>(strFrames.size()));
}

int32_t WebSocketSocket::sendFile(int fd, uint32_t length)
{
    // The descriptor is closed on this path as well.
    if (m_pRaw == nullptr || m_pSession == nullptr || !m_pSession->startBinaryMessage(length)) {
        ::close(fd);
        return -1;
    }
    // The frame header, with anything pending, goes first; the file's bytes then form the payload
    // the header announced.
    const std::string strHeader = m_pSession->takeOutgoing();
    m_pRaw->send(strHeader.data(), static_cast<uint32_t>(strHeader.size()));
    return m_pRaw->sendFile(fd, length);
}

void WebSocketSocket::close()
{
    if (m_pRaw != nullptr) {
        m_pRaw->close();
    }
}

void WebSocketSocket::release()
{
    if (m_pRaw != nullptr) {
        m_pRaw->release();
    }
    // After this, recv gives null, send and sendFile give -1, and isValid is false.
    m_pSession.reset();
    m_strChunk.clear();
    m_strChunk.shrink_to_fit();
}

void WebSocketSocket::writeOutgoing()
{
    const std::string strOut = m_pSession->takeOutgoing();
    if (!strOut.empty()) {
        m_pRaw->send(strOut.data(), static_cast<uint32_t>(strOut.size()));
    }
    // m_bReported limits each connection to one timestamp and at most one log line.
    if (m_pSession->state() == WebSocketSession::State::kFinished && !m_bReported) {
        m_bReported = true;
        m_finishedAt = std::chrono::steady_clock::now();
        if (m_pSession->originRefused()) {
            // Origin refusals always reach the error output; other reasons go through
            // HELPER_DEBUG, and a close by the peer leaves the reason empty.
            general::outputstderror("%u refused origin %s", static_cast<unsigned>(m_nPort),
                                    printable(m_pSession->forbiddenOrigin()).c_str());
        } else if (!m_pSession->failure().empty()) {
            HELPER_DEBUG("%u websocket ends: %s", static_cast<unsigned>(m_nPort), m_pSession->failure().c_str());
        }
    }
}
