#include "SpareMapping.h"

#include <sys/mman.h>
#include <utility>

SpareMapping& SpareMapping::instance()
{
    static SpareMapping spare;
    return spare;
}

SpareMapping::~SpareMapping()
{
    release();
}

void SpareMapping::release()
{
    size_t length = 0;
    if (void* map = take(length)) {
        ::munmap(map, length);
    }
}

void* SpareMapping::take(size_t& length)
{
    MutexLock lock(m_mutex);
    length = std::exchange(m_nLength, 0);
    return std::exchange(m_pMap, nullptr);
}

void SpareMapping::give(void* map, size_t length)
{
    // Freeing the pages and unmapping take a while for a large block: neither under the lock.
    ::madvise(map, length, MADV_FREE);
    {
        MutexLock lock(m_mutex);
        if (length > m_nLength) {
            std::swap(map, m_pMap);
            std::swap(length, m_nLength);
        }
    }
    if (map) {
        ::munmap(map, length);
    }
}
