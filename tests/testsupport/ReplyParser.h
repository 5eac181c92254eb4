#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Cuts the byte stream of the resource port into replies: a 2-byte little-endian name length, the name,
// a 4-byte little-endian data length, the data. Bodies are handed out as they arrive and never kept, so a
// reply of any size costs no memory here.
class ReplyParser
{
public:
    // The header of a reply is complete: its name and the length of the data that follows.
    std::function<void(const std::string& strName, uint32_t nLength)> onHeader;
    // The next piece of the current reply's data.
    std::function<void(const char* pData, std::size_t nSize)> onBody;
    // The current reply is complete.
    std::function<void()> onEnd;

    void feed(const char* pData, std::size_t nSize);
    // Bytes taken in so far; inside onEnd, the end of the reply just completed.
    std::size_t consumed() const { return m_nConsumed; }

private:
    enum class State
    {
        NameLength,
        Name,
        DataLength,
        Data
    };

    // Collects header bytes until nWanted are there; false when the input ran out first.
    bool collect(const char*& pData, std::size_t& nSize, std::size_t nWanted);

    State m_state = State::NameLength;
    std::string m_strHeader; // header bytes of the field being read
    std::string m_strName;
    uint32_t m_nLeft = 0; // data bytes of the current reply still to come
    std::size_t m_nConsumed = 0;
};

struct Reply
{
    std::string strName;
    std::string strData;
};

// The whole reply that starts at nOffset of bytes; nOffset moves past it. Nothing (and nOffset stays) when the
// reply is not complete there.
std::optional<Reply> replyAt(const std::string& bytes, std::size_t& nOffset);
// The whole replies at the start of bytes; a reply cut off at the end is not one.
std::vector<Reply> wholeReplies(const std::string& bytes);

} // namespace testsupport
