/*
 * Maps a stack of kSize bytes with one extra page below it, keeps the mapping out of dumps, and
 * installs it as the calling thread's alternate signal stack while saving the previous one. The
 * destructor restores that previous stack and unmaps the memory.
 */
#include "AltStack.h"

#include <sys/mman.h>
#include <unistd.h>

namespace crash {

AltStack::AltStack() : m_thread(::gettid())
{
    const size_t guard = static_cast<size_t>(::getpagesize());
    void* p =
        ::mmap(nullptr, kSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        return;
    }
    m_pMemory = p;
    m_mappedSize = kSize + guard;
    ::mprotect(p, guard, PROT_NONE);
    ::madvise(p, m_mappedSize, MADV_DONTDUMP);
    stack_t stack{};
    // Stacks grow down, so the usable area starts above the inaccessible guard page, and an
    // overrun faults there. When sigaltstack fails, m_bActive stays false and the destructor only
    // unmaps.
    stack.ss_sp = static_cast<char*>(p) + guard;
    stack.ss_size = kSize;
    m_bActive = ::sigaltstack(&stack, &m_previous) == 0;
}

AltStack::~AltStack()
{
    if (m_bActive) {
        // A previous stack that was disabled is put back as disabled.
        if ((m_previous.ss_flags & SS_DISABLE) != 0) {
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            ::sigaltstack(&none, nullptr);
        } else {
            ::sigaltstack(&m_previous, nullptr);
        }
    }
    if (m_pMemory != nullptr) {
        ::munmap(m_pMemory, m_mappedSize);
    }
}

} // namespace crash
