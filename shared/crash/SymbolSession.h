#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

typedef struct Dwfl Dwfl;
typedef struct Dwfl_Thread Dwfl_Thread;

namespace crash {

// One frame of a walked stack: its program counter and stack pointer. exact is false for return
// addresses, whose call instruction lies just before pc.
struct StackFrame
{
    uint64_t pc = 0;
    uint64_t sp = 0;
    bool exact = false;
};

// The process's modules as the symbol library (libdw) sees them, listed when the reporter is installed
// so that the crash handler finds them ready. It walks a thread's stack from saved registers with the
// modules' call-frame information and names code addresses by function, source file and line.
//
// Both run in the crash handler on a best-effort basis: libdw allocates memory and reads files, which a
// signal handler should not do; the reporter limits the harm (see CrashReporter).
class SymbolSession
{
public:
    SymbolSession();
    ~SymbolSession();
    SymbolSession(const SymbolSession&) = delete;
    SymbolSession& operator=(const SymbolSession&) = delete;

    bool ready() const { return m_pDwfl != nullptr; }

    // Lists the modules again, adding those loaded since (libraries opened at run time).
    void refreshModules();

    // Walks the stack of thread tid, which must be the calling thread, starting from context: fills up to
    // maxFrames frames, innermost first, and returns their number. Walks once per session.
    size_t walk(pid_t tid, const ucontext_t& context, StackFrame* frames, size_t maxFrames);

    // The function holding frame.pc (demangled, or "module+0xoffset" when the module has no symbol for
    // it, or "" when no module holds it) into function; the source file and line where the module has
    // debug information, else file is nullptr.
    void describe(const StackFrame& frame, char* function, size_t functionSize, const char*& file, int& line);

private:
    static int nextThread(Dwfl* dwfl, void* arg, void** threadArg);
    static bool getThread(Dwfl* dwfl, pid_t tid, void* arg, void** threadArg);
    static bool readMemory(Dwfl* dwfl, uint64_t address, uint64_t* result, void* arg);
    static bool setInitialRegisters(Dwfl_Thread* thread, void* threadArg);

    Dwfl* m_pDwfl = nullptr;
    bool m_bAttached = false;
    pid_t m_walkedThread = 0;
    const ucontext_t* m_pContext = nullptr;
};

} // namespace crash
