#pragma once

#include <cstddef>
#include <string_view>

namespace crash {

// The crash report being built: a fixed buffer of kCapacity characters (the text and its closing NUL),
// filled with printf-style appends and never allocated, so it can be used inside a signal handler.
//
// A report that would not fit is cut cleanly: it keeps the whole lines that fit and ends with the line
// kTruncatedMark; appends after that are ignored.
class ReportBuffer
{
public:
    static constexpr size_t kCapacity = 10000;
    static constexpr std::string_view kTruncatedMark = "[report truncated]\r\n";

    void clear();
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));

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
