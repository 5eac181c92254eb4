#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crash {

// Number formatting for the crash handler: no locale, no allocation, async-signal-safe. Each writes into
// out (which holds at least 21 characters) and returns the number of characters written, without a NUL.
// Decimal: a minus sign for negative values, at least minDigits digits (leading zeros).
size_t formatDecimal(char* out, long long value, int minDigits = 1);
// Upper-case hexadecimal, at least minDigits digits (leading zeros), no prefix.
size_t formatHex(char* out, unsigned long long value, int minDigits = 1);

// The crash report being built: a fixed buffer of kCapacity characters (the text and its closing NUL),
// filled by appending texts and numbers and never allocated, so it can be used inside a signal handler:
// every operation is async-signal-safe.
//
// A report that would not fit is cut cleanly: it keeps the whole lines that fit and ends with the line
// kTruncatedMark; appends after that are ignored.
class ReportBuffer
{
public:
    static constexpr size_t kCapacity = 10000;
    static constexpr std::string_view kTruncatedMark = "[report truncated]\r\n";

    void clear();
    void append(std::string_view text);
    void appendDecimal(long long value, int minDigits = 1);
    void appendHex(unsigned long long value, int minDigits = 1);

    const char* text() const { return m_text; }
    size_t size() const { return m_size; }
    bool truncated() const { return m_bTruncated; }

private:
    void truncate();

    char m_text[kCapacity] = {};
    size_t m_size = 0;
    bool m_bTruncated = false;
};

} // namespace crash
