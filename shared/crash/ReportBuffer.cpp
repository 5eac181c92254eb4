#include "ReportBuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace crash {

void ReportBuffer::clear()
{
    m_text[0] = '\0';
    m_size = 0;
    m_bTruncated = false;
}

void ReportBuffer::append(const char* format, ...)
{
    if (m_bTruncated) {
        return;
    }
    const size_t room = kCapacity - m_size;
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(m_text + m_size, room, format, args);
    va_end(args);
    if (needed < 0) {
        m_text[m_size] = '\0';
        return;
    }
    if (static_cast<size_t>(needed) < room) {
        m_size += static_cast<size_t>(needed);
        return;
    }
    // vsnprintf wrote as much as fits; cut that back to whole lines.
    m_size = kCapacity - 1;
    truncate();
}

void ReportBuffer::truncate()
{
    const size_t limit = kCapacity - 1 - kTruncatedMark.size();
    size_t keep = m_size < limit ? m_size : limit;
    while (keep > 0 && m_text[keep - 1] != '\n') {
        --keep;
    }
    std::memcpy(m_text + keep, kTruncatedMark.data(), kTruncatedMark.size());
    m_size = keep + kTruncatedMark.size();
    m_text[m_size] = '\0';
    m_bTruncated = true;
}

} // namespace crash
