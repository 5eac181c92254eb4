#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>

namespace crash {

// An alternate signal stack for the calling thread, so that a fatal signal caused by running out of
// stack can still be handled. The memory has a guard page below it and is kept out of memory dumps.
// Destruction puts back the thread's previous alternate stack; it must happen on the same thread.
class AltStack
{
public:
    static constexpr size_t kSize = size_t{1} << 20;

    AltStack();
    ~AltStack();
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

    bool active() const { return m_bActive; }
    pid_t thread() const { return m_thread; }

private:
    void* m_pMemory = nullptr;
    size_t m_mappedSize = 0;
    stack_t m_previous{};
    pid_t m_thread = 0;
    bool m_bActive = false;
};

} // namespace crash
