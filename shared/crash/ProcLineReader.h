#pragma once

#include <cstddef>
#include <string_view>

#include "util/UniqueResource.h"

namespace crash {

// Reads a text file of /proc line by line with plain system calls and a fixed buffer, so it can run
// inside a fatal-signal handler (no allocation, no stdio). A line longer than the buffer is cut to the
// buffer's size and the rest of it is skipped.
class ProcLineReader
{
public:
    explicit ProcLineReader(const char* path);
    ProcLineReader(const ProcLineReader&) = delete;
    ProcLineReader& operator=(const ProcLineReader&) = delete;

    bool isOpen() const { return m_fd.valid(); }
    // The next line without its line feed; false at the end of the file or on a read error.
    bool next(std::string_view& line);

private:
    bool fill();

    static constexpr size_t kBufferSize = 8192;
    UniqueFd m_fd;
    char m_buffer[kBufferSize];
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_bEof = false;
    bool m_bSkipping = false;
};

// Small parsers for the fields of /proc lines. Each takes what it can from the front of text and
// removes it, together with the blanks that follow.
unsigned long long takeHex(std::string_view& text);
unsigned long long takeDecimal(std::string_view& text);
std::string_view takeWord(std::string_view& text);

} // namespace crash
