#include "WebSocketSession.h"

#include <utility>

#include "WebSocketHandshake.h"

WebSocketSession::WebSocketSession(DoorOrigins origins) : m_origins(std::move(origins)) {}

WebSocketSession::~WebSocketSession()
{
    if (m_pCtx != nullptr) {
        wslay_event_context_free(m_pCtx);
    }
}

void WebSocketSession::receive(const char* pData, size_t nLength)
{
    if (m_state == State::kHandshake) {
        receiveHandshake(pData, nLength);
    } else if (m_state == State::kOpen) {
        receiveFrames(pData, nLength);
    }
    // Once finished, whatever else arrives is dropped.
}

void WebSocketSession::receiveHandshake(const char* pData, size_t nLength)
{
    // Never more than the handshake's bound is held: a longer request is refused by the handshake below.
    const size_t nRoom = WebSocketHandshake::kMaxRequestBytes - m_strRequest.size();
    const size_t nTaken = nLength < nRoom ? nLength : nRoom;
    m_strRequest.append(pData, nTaken);
    const WebSocketHandshake::Answer answer = WebSocketHandshake::answer(m_strRequest, m_origins);
    if (answer.outcome == WebSocketHandshake::Outcome::kIncomplete) {
        return;
    }
    m_strOutgoing += answer.strResponse;
    if (answer.outcome == WebSocketHandshake::Outcome::kRefused) {
        m_state = State::kFinished;
        m_bOriginRefused = answer.bForbiddenOrigin;
        if (answer.bForbiddenOrigin) {
            m_strForbiddenOrigin = answer.strReason;
        } else {
            m_strFailure = answer.strReason;
        }
        m_strRequest.clear();
        return;
    }

    wslay_event_callbacks callbacks = {};
    callbacks.recv_callback = &WebSocketSession::onRecv;
    callbacks.send_callback = &WebSocketSession::onSend;
    callbacks.on_frame_recv_start_callback = &WebSocketSession::onFrameStart;
    callbacks.on_frame_recv_chunk_callback = &WebSocketSession::onFrameChunk;
    if (wslay_event_context_server_init(&m_pCtx, &callbacks, this) != 0) {
        m_pCtx = nullptr;
        m_state = State::kFinished;
        m_strFailure = "out of memory";
        return;
    }
    // Data frames are streamed, not gathered into whole messages; wslay then checks each frame's declared
    // length against this bound instead of a message's.
    wslay_event_config_set_no_buffering(m_pCtx, 1);
    wslay_event_config_set_max_recv_msg_length(m_pCtx, kMaxFramePayload);
    m_state = State::kOpen;

    // Frames that came in the same chunk as the request's end.
    const std::string strRest = m_strRequest.substr(answer.nConsumed);
    m_strRequest.clear();
    m_strRequest.shrink_to_fit();
    if (nTaken < nLength || !strRest.empty()) {
        std::string strFrames = strRest;
        strFrames.append(pData + nTaken, nLength - nTaken);
        receiveFrames(strFrames.data(), strFrames.size());
    }
}

void WebSocketSession::receiveFrames(const char* pData, size_t nLength)
{
    m_pInput = pData;
    m_nInputLeft = nLength;
    const int nResult = wslay_event_recv(m_pCtx);
    m_pInput = nullptr;
    m_nInputLeft = 0;
    // A violation queues a close with its status code; it goes out before the session ends.
    flushFrames();
    if (nResult != 0 && m_state != State::kFinished) {
        m_state = State::kFinished;
        m_strFailure = "frame error " + std::to_string(nResult);
    }
}

bool WebSocketSession::sendMessage(const char* pData, size_t nLength)
{
    if (m_state != State::kOpen || wslay_event_get_close_sent(m_pCtx) || wslay_event_get_close_received(m_pCtx)) {
        return false;
    }
    wslay_event_msg message = {WSLAY_BINARY_FRAME, reinterpret_cast<const uint8_t*>(pData), nLength};
    if (wslay_event_queue_msg(m_pCtx, &message) != 0) {
        return false;
    }
    flushFrames();
    return true;
}

bool WebSocketSession::startBinaryMessage(uint64_t nLength)
{
    if (m_state != State::kOpen || wslay_event_get_close_sent(m_pCtx) || wslay_event_get_close_received(m_pCtx)) {
        return false;
    }
    // wslay has written every frame it queued (flushFrames), so a frame of our own may follow: FIN and binary,
    // then the length as a server writes it (unmasked), in 7 bits, or 16 or 64 bits in network order.
    m_strOutgoing += static_cast<char>(0x82);
    int nLengthBytes = 0;
    if (nLength < 126) {
        m_strOutgoing += static_cast<char>(nLength);
    } else if (nLength <= 0xFFFF) {
        m_strOutgoing += static_cast<char>(126);
        nLengthBytes = 2;
    } else {
        m_strOutgoing += static_cast<char>(127);
        nLengthBytes = 8;
    }
    for (int i = nLengthBytes - 1; i >= 0; --i) {
        m_strOutgoing += static_cast<char>((nLength >> (8 * i)) & 0xFF);
    }
    return true;
}

void WebSocketSession::flushFrames()
{
    // The send callback takes everything, so one call writes every queued frame.
    if (wslay_event_send(m_pCtx) != 0) {
        m_state = State::kFinished;
        m_strFailure = "frame error";
        return;
    }
    updateState();
}

void WebSocketSession::updateState()
{
    // A close was received and answered, or a protocol error was answered with a close: nothing more will be
    // read or written.
    if (!wslay_event_want_read(m_pCtx) && !wslay_event_want_write(m_pCtx)) {
        m_state = State::kFinished;
        if (!wslay_event_get_close_received(m_pCtx)) {
            m_strFailure = "protocol error " + std::to_string(wslay_event_get_status_code_sent(m_pCtx));
        }
    }
}

std::string WebSocketSession::takeOutgoing()
{
    return std::exchange(m_strOutgoing, std::string());
}

std::string WebSocketSession::takeStream()
{
    return std::exchange(m_strStream, std::string());
}

ssize_t WebSocketSession::onRecv(wslay_event_context_ptr pCtx, uint8_t* pBuf, size_t nLength, int, void* pUser)
{
    auto* pSession = static_cast<WebSocketSession*>(pUser);
    if (pSession->m_nInputLeft == 0) {
        wslay_event_set_error(pCtx, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    const size_t nCopied = nLength < pSession->m_nInputLeft ? nLength : pSession->m_nInputLeft;
    std::copy(pSession->m_pInput, pSession->m_pInput + nCopied, pBuf);
    pSession->m_pInput += nCopied;
    pSession->m_nInputLeft -= nCopied;
    return static_cast<ssize_t>(nCopied);
}

ssize_t WebSocketSession::onSend(wslay_event_context_ptr, const uint8_t* pData, size_t nLength, int, void* pUser)
{
    static_cast<WebSocketSession*>(pUser)->m_strOutgoing.append(reinterpret_cast<const char*>(pData), nLength);
    return static_cast<ssize_t>(nLength);
}

void WebSocketSession::onFrameStart(wslay_event_context_ptr, const wslay_event_on_frame_recv_start_arg* pArg,
                                    void* pUser)
{
    static_cast<WebSocketSession*>(pUser)->m_bDataFrame = !wslay_is_ctrl_frame(pArg->opcode);
}

void WebSocketSession::onFrameChunk(wslay_event_context_ptr, const wslay_event_on_frame_recv_chunk_arg* pArg,
                                    void* pUser)
{
    auto* pSession = static_cast<WebSocketSession*>(pUser);
    if (pSession->m_bDataFrame) {
        pSession->m_strStream.append(reinterpret_cast<const char*>(pArg->data), pArg->data_length);
    }
}
