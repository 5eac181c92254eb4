#pragma once

#include <cstddef>

#include "util/Mutex.h"

// One mapped send block kept after it drained, for the next large send to fill instead of fresh memory: on
// these machines the first touch of fresh memory costs about 10 microseconds per 4 KB page, several times
// what copying into memory already touched costs. While kept, its pages are marked free (MADV_FREE), so the
// system takes them back whenever it needs memory, without writing them anywhere.
//
// Only one mapping is kept, the larger one when two compete, so what the library holds on to is bounded by its
// largest send; shutdown gives it back. Created before the library's Net object, so it outlives every block.
// Either thread: the main thread takes, the thread that frees a drained block gives. The lock is
// taken last, after a connection's lock, and nothing else is locked while it is held.
class SpareMapping
{
public:
    static SpareMapping& instance();

    ~SpareMapping();
    SpareMapping(const SpareMapping&) = delete;
    SpareMapping& operator=(const SpareMapping&) = delete;

    // The kept mapping and its length, or null when none is kept. The caller owns it from now on.
    void* take(size_t& length) EXCLUDES(m_mutex);
    // Keeps the mapping or unmaps it (or the one kept before, whichever is smaller).
    void give(void* map, size_t length) EXCLUDES(m_mutex);
    // Unmaps the kept mapping: the library is shut down.
    void release();

private:
    SpareMapping() = default;

    Mutex m_mutex;
    void* m_pMap GUARDED_BY(m_mutex) = nullptr;
    size_t m_nLength GUARDED_BY(m_mutex) = 0;
};
