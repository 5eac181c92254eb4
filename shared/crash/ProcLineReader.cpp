/*
 * next scans the window [m_begin, m_end) of m_buffer for a line feed and calls fill when there is
 * none; fill moves the unread bytes to the front and reads once more. m_bSkipping records, between
 * calls, that reading is inside a line too long for the buffer.
 */
#include "ProcLineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace crash {

ProcLineReader::ProcLineReader(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}

bool ProcLineReader::fill()
{
    if (m_bEof || !m_fd.valid()) {
        return false;
    }
    if (m_begin > 0) {
        std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    while (m_end < kBufferSize) {
        const ssize_t n = ::read(m_fd.get(), m_buffer + m_end, kBufferSize - m_end);
        if (n > 0) {
            m_end += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes (end of file) or any error other than EINTR ends reading for good.
        m_bEof = true;
        return false;
    }
    return false;
}

bool ProcLineReader::next(std::string_view& line)
{
    for (;;) {
        const void* lf = std::memchr(m_buffer + m_begin, '\n', m_end - m_begin);
        if (lf != nullptr) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - m_buffer);
            // The view points into m_buffer, so it holds only until the next call, whose fill may
            // move those bytes.
            line = std::string_view(m_buffer + m_begin, at - m_begin);
            m_begin = at + 1;
            // This line feed ends the tail of an overlong line, and that tail is dropped.
            if (m_bSkipping) {
                m_bSkipping = false;
                continue;
            }
            return true;
        }
        if (m_end - m_begin == kBufferSize) {
            // A line longer than the buffer: its start is returned, the rest up to its line feed skipped.
            line = std::string_view(m_buffer, kBufferSize);
            m_begin = m_end;
            // Only the first full window of an overlong line is returned; later full windows of it
            // are dropped until its line feed arrives.
            const bool bWasSkipping = m_bSkipping;
            m_bSkipping = true;
            if (!bWasSkipping) {
                return true;
            }
            continue;
        }
        if (!fill()) {
            // A last line without a line feed is still returned, unless it is the tail of an
            // overlong line.
            if (m_end > m_begin && !m_bSkipping) {
                line = std::string_view(m_buffer + m_begin, m_end - m_begin);
                m_begin = m_end;
                return true;
            }
            return false;
        }
    }
}

namespace {

void skipBlanks(std::string_view& text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

unsigned long long takeNumber(std::string_view& text, int base)
{
    unsigned long long value = 0;
    int digit = 0;
    // For "7f00 r-xp" in base 16 this gives 0x7f00 and leaves "r-xp"; with no digit at the front
    // it gives 0 and removes only blanks.
    while (!text.empty() && (digit = digitValue(text.front(), base)) >= 0) {
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        text.remove_prefix(1);
    }
    skipBlanks(text);
    return value;
}

} // namespace

unsigned long long takeHex(std::string_view& text)
{
    return takeNumber(text, 16);
}

unsigned long long takeDecimal(std::string_view& text)
{
    return takeNumber(text, 10);
}

std::string_view takeWord(std::string_view& text)
{
    size_t n = 0;
    while (n < text.size() && text[n] != ' ' && text[n] != '\t') {
        ++n;
    }
    const std::string_view word = text.substr(0, n);
    text.remove_prefix(n);
    skipBlanks(text);
    return word;
}

} // namespace crash
