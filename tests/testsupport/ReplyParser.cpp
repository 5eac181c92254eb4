/*
 * Implements the incremental reply parser and two helpers that pull whole replies out of a byte
 * string. feed runs a four-state machine over the name length, the name, the data length and the
 * data. The three header fields are gathered through collect into m_strHeader, so a field may span
 * several feed calls, while data goes straight to onBody. When a reply's data runs out, onEnd
 * fires and the state returns to the name length. collectReplies drives a fresh parser over a
 * string and reads consumed() inside onEnd to remember where the last accepted reply ended.
 */
#include "ReplyParser.h"

#include <algorithm>

namespace testsupport {

namespace {

// Walks from the last byte to the first, shifting each one in at the bottom, so the first byte
// ends up least significant: the bytes 0x34 0x12 give 0x1234. Callers pass only 2 or 4 bytes,
// which fit in 32 bits.
uint32_t littleEndian(const std::string& strBytes)
{
    uint32_t nValue = 0;
    for (std::size_t i = strBytes.size(); i-- > 0;) {
        nValue = (nValue << 8) | static_cast<unsigned char>(strBytes[i]);
    }
    return nValue;
}

} // namespace

bool ReplyParser::collect(const char*& pData, std::size_t& nSize, std::size_t nWanted)
{
    // nWanted minus what is already held is what this field still lacks; taking no more than that
    // leaves the next field's bytes in the input.
    const std::size_t nTake = std::min(nSize, nWanted - m_strHeader.size());
    m_strHeader.append(pData, nTake);
    pData += nTake;
    nSize -= nTake;
    m_nConsumed += nTake;
    return m_strHeader.size() == nWanted;
}

void ReplyParser::feed(const char* pData, std::size_t nSize)
{
    while (nSize > 0) {
        switch (m_state) {
        case State::NameLength:
            if (!collect(pData, nSize, 2)) {
                return;
            }
            m_nLeft = littleEndian(m_strHeader);
            m_strHeader.clear();
            // Clearing here keeps the previous reply's name from showing up when this reply's name
            // is empty and the Name state is skipped.
            m_strName.clear();
            m_state = m_nLeft == 0 ? State::DataLength : State::Name;
            break;
        case State::Name:
            if (!collect(pData, nSize, m_nLeft)) {
                return;
            }
            // The swap hands the collected name over without a copy.
            m_strName.swap(m_strHeader);
            m_strHeader.clear();
            m_state = State::DataLength;
            break;
        case State::DataLength:
            if (!collect(pData, nSize, 4)) {
                return;
            }
            m_nLeft = littleEndian(m_strHeader);
            m_strHeader.clear();
            // onHeader fires before any data, also for a zero length, so an empty reply still
            // reports its name.
            if (onHeader) {
                onHeader(m_strName, m_nLeft);
            }
            m_state = State::Data;
            break;
        case State::Data: {
            // Never taking more than m_nLeft leaves the next reply's bytes in pData for the next
            // round; taking less than m_nLeft lets a body span feed calls.
            const std::size_t nTake = std::min<std::size_t>(nSize, m_nLeft);
            if (nTake > 0 && onBody) {
                onBody(pData, nTake);
            }
            pData += nTake;
            nSize -= nTake;
            m_nConsumed += nTake;
            m_nLeft -= static_cast<uint32_t>(nTake);
            break;
        }
        }
        // A reply whose data is complete (or empty) ends here, even when no input byte is left.
        if (m_state == State::Data && m_nLeft == 0) {
            m_state = State::NameLength;
            if (onEnd) {
                onEnd();
            }
        }
    }
}

namespace {

// The whole replies in bytes from nOffset on, at most nMost of them; nOffset moves past the last one taken.
std::vector<Reply> collectReplies(const std::string& bytes, std::size_t& nOffset, std::size_t nMost)
{
    std::vector<Reply> vecReplies;
    Reply current;
    // Stays 0 when no reply completes, so nOffset does not move.
    std::size_t nEnd = 0;
    ReplyParser parser;
    parser.onHeader = [&](const std::string& strName, uint32_t) { current.strName = strName; };
    parser.onBody = [&](const char* pData, std::size_t nSize) {
        // Past nMost replies, bodies are dropped, but the parser still runs through them.
        if (vecReplies.size() < nMost) {
            current.strData.append(pData, nSize);
        }
    };
    parser.onEnd = [&] {
        if (vecReplies.size() < nMost) {
            vecReplies.push_back(std::move(current));
            // The parser counts from nOffset, so this is the end of the reply relative to nOffset.
            nEnd = parser.consumed();
        }
        // Reset also after a dropped reply, so the next reply starts empty.
        current = Reply{};
    };
    // An offset at or past the end yields no replies and leaves nOffset as it is.
    if (nOffset < bytes.size()) {
        parser.feed(bytes.data() + nOffset, bytes.size() - nOffset);
    }
    nOffset += nEnd;
    return vecReplies;
}

} // namespace

std::optional<Reply> replyAt(const std::string& bytes, std::size_t& nOffset)
{
    // Example: for one whole reply followed by half of another, the first call returns the first
    // reply and moves nOffset to its end. The next call finds no complete reply, returns nothing
    // and leaves nOffset.
    std::vector<Reply> vecReplies = collectReplies(bytes, nOffset, 1);
    if (vecReplies.empty()) {
        return std::nullopt;
    }
    return std::move(vecReplies.front());
}

std::vector<Reply> wholeReplies(const std::string& bytes)
{
    std::size_t nOffset = 0;
    // SIZE_MAX as the limit keeps every whole reply.
    return collectReplies(bytes, nOffset, SIZE_MAX);
}

} // namespace testsupport
