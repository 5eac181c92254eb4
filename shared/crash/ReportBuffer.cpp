/*
 * Numbers are formatted by writing their digits least significant first into a scratch array and
 * copying them back reversed. ReportBuffer keeps m_size at most kCapacity - 1, with a NUL after
 * the text. The first append that does not fit fills the buffer and calls truncate, and from then
 * on appends are ignored.
 */
#include "ReportBuffer.h"

#include <cstring>

namespace crash {

namespace {

// The digits of value in base, least significant first, at least minDigits of them.
size_t reversedDigits(char* out, unsigned long long value, unsigned base, int minDigits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    size_t n = 0;
    do {
        out[n++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    // Padding stops at 20, the digit count of the largest value in base 10, so formatDecimal
    // writes at most 21 characters including the sign.
    while (n < static_cast<size_t>(minDigits) && n < 20) {
        out[n++] = '0';
    }
    return n;
}

size_t formatUnsigned(char* out, unsigned long long value, unsigned base, int minDigits)
{
    char reversed[24];
    const size_t n = reversedDigits(reversed, value, base, minDigits);
    for (size_t i = 0; i < n; ++i) {
        out[i] = reversed[n - 1 - i];
    }
    return n;
}

} // namespace

size_t formatDecimal(char* out, long long value, int minDigits)
{
    if (value >= 0) {
        return formatUnsigned(out, static_cast<unsigned long long>(value), 10, minDigits);
    }
    out[0] = '-';
    // The magnitude of the most negative value does not fit its own type.
    const unsigned long long magnitude = 0ull - static_cast<unsigned long long>(value);
    return 1 + formatUnsigned(out + 1, magnitude, 10, minDigits);
}

size_t formatHex(char* out, unsigned long long value, int minDigits)
{
    return formatUnsigned(out, value, 16, minDigits);
}

void ReportBuffer::clear()
{
    m_text[0] = '\0';
    m_size = 0;
    m_bTruncated = false;
}

void ReportBuffer::append(std::string_view text)
{
    if (m_bTruncated) {
        return;
    }
    // room leaves the last slot for the NUL.
    const size_t room = kCapacity - 1 - m_size;
    if (text.size() <= room) {
        std::memcpy(m_text + m_size, text.data(), text.size());
        m_size += text.size();
        m_text[m_size] = '\0';
        return;
    }
    // Take as much as fits, then cut that back to whole lines.
    std::memcpy(m_text + m_size, text.data(), room);
    m_size = kCapacity - 1;
    truncate();
}

void ReportBuffer::appendDecimal(long long value, int minDigits)
{
    char digits[24];
    append(std::string_view(digits, formatDecimal(digits, value, minDigits)));
}

void ReportBuffer::appendHex(unsigned long long value, int minDigits)
{
    char digits[24];
    append(std::string_view(digits, formatHex(digits, value, minDigits)));
}

void ReportBuffer::truncate()
{
    const size_t limit = kCapacity - 1 - kTruncatedMark.size();
    size_t keep = m_size < limit ? m_size : limit;
    // Cuts back to just after the last line feed below limit; if there is none, keep is 0 and the
    // report is the mark alone.
    while (keep > 0 && m_text[keep - 1] != '\n') {
        --keep;
    }
    std::memcpy(m_text + keep, kTruncatedMark.data(), kTruncatedMark.size());
    m_size = keep + kTruncatedMark.size();
    m_text[m_size] = '\0';
    m_bTruncated = true;
}

} // namespace crash
