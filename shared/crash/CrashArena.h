#pragma once

#include <cstddef>

namespace crash {

// Scratch memory for the crash handler, which must not use the heap: one anonymous mapping reserved
// without backing store (pages cost nothing until touched), handed out front to back, and kept out of
// the memory dump. Released on destruction.
class CrashArena
{
public:
    explicit CrashArena(size_t size);
    ~CrashArena();
    CrashArena(const CrashArena&) = delete;
    CrashArena& operator=(const CrashArena&) = delete;

    bool valid() const { return m_pBase != nullptr; }
    // size bytes of zeroed memory aligned to 16, or nullptr when the arena is used up.
    void* take(size_t size);

private:
    char* m_pBase = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
};

} // namespace crash
