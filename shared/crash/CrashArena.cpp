/*
 * Carves 16-byte-aligned blocks front to back from one anonymous mapping made at construction and
 * unmapped at destruction.
 */
#include "CrashArena.h"

#include <sys/mman.h>

namespace crash {

CrashArena::CrashArena(size_t size) : m_size(size)
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        return;
    }
    ::madvise(p, size, MADV_DONTDUMP);
    m_pBase = static_cast<char*>(p);
}

CrashArena::~CrashArena()
{
    if (m_pBase != nullptr) {
        ::munmap(m_pBase, m_size);
    }
}

void* CrashArena::take(size_t size)
{
    // For example, take(1) uses 16 bytes and take(17) uses 32.
    const size_t aligned = (size + 15) & ~static_cast<size_t>(15);
    if (m_pBase == nullptr || aligned > m_size - m_used) {
        return nullptr;
    }
    void* p = m_pBase + m_used;
    m_used += aligned;
    return p;
}

} // namespace crash
