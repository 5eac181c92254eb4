#include "SymbolSession.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <elfutils/libdwfl.h>

namespace crash {

namespace {

char* g_debuginfoPath = nullptr;

// The descriptors opened here are returned to the symbol library, which owns and closes them: a plain int is
// what its callbacks hand over, so no owner object is wrapped around them on this side.
int openDebugFile(const char* path, char** debuginfoFile)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        *debuginfoFile = ::strdup(path);
    }
    return fd;
}

// Separate debug information is looked for in the system's debug folders and next to the module only,
// by build id and then by debug link: the standard finder may also ask a debug-information server on
// the network, which a crash handler must not wait for.
int findLocalDebuginfo(Dwfl_Module* module, void**, const char*, Dwarf_Addr, const char* file, const char* debuglink,
                       GElf_Word, char** debuginfoFile)
{
    char path[PATH_MAX];
    const unsigned char* id = nullptr;
    GElf_Addr idAddress = 0;
    const int idSize = dwfl_module_build_id(module, &id, &idAddress);
    if (idSize > 1) {
        int n = std::snprintf(path, sizeof(path), "/usr/lib/debug/.build-id/%02x/", id[0]);
        for (int i = 1; i < idSize && n < static_cast<int>(sizeof(path)) - 3; ++i) {
            n += std::snprintf(path + n, sizeof(path) - static_cast<size_t>(n), "%02x", id[i]);
        }
        std::snprintf(path + n, sizeof(path) - static_cast<size_t>(n), ".debug");
        const int fd = openDebugFile(path, debuginfoFile);
        if (fd >= 0) {
            return fd;
        }
    }
    if (debuglink == nullptr || file == nullptr) {
        return -1;
    }
    const char* slash = std::strrchr(file, '/');
    const int folderLength = slash != nullptr ? static_cast<int>(slash - file) : 0;
    const char* const patterns[] = {"%.*s/%s", "%.*s/.debug/%s", "/usr/lib/debug%.*s/%s"};
    for (const char* pattern : patterns) {
        std::snprintf(path, sizeof(path), pattern, folderLength, file, debuglink);
        // The module itself carries the link; opening it again as its own debug file gains nothing.
        if (std::strcmp(path, file) == 0) {
            continue;
        }
        const int fd = openDebugFile(path, debuginfoFile);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

// The symbol library opens each module's file without close-on-exec and keeps it open for the session:
// a program started meanwhile would inherit every one of them.
int findElfClosedOnExec(Dwfl_Module* module, void** userData, const char* name, Dwarf_Addr base, char** fileName,
                        Elf** elf)
{
    const int fd = dwfl_linux_proc_find_elf(module, userData, name, base, fileName, elf);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    return fd;
}

const Dwfl_Callbacks kCallbacks = {
    findElfClosedOnExec,
    findLocalDebuginfo,
    nullptr,
    &g_debuginfoPath,
};

// DWARF register numbers of x86-64, in the order the unwinder takes them: rax rdx rcx rbx rsi rdi rbp
// rsp r8-r15, then the return address column (rip).
constexpr unsigned kDwarfRegisterCount = 17;
constexpr unsigned kDwarfStackPointer = 7;

void fillDwarfRegisters(const mcontext_t& mc, Dwarf_Word* regs)
{
    const greg_t* g = mc.gregs;
    const int order[kDwarfRegisterCount] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                                            REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                            REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (unsigned i = 0; i < kDwarfRegisterCount; ++i) {
        regs[i] = static_cast<Dwarf_Word>(g[order[i]]);
    }
}

struct WalkState
{
    StackFrame* frames;
    size_t capacity;
    size_t count;
};

int onFrame(Dwfl_Frame* state, void* arg)
{
    auto* walk = static_cast<WalkState*>(arg);
    StackFrame frame;
    Dwarf_Addr pc = 0;
    bool bActivation = false;
    if (!dwfl_frame_pc(state, &pc, &bActivation)) {
        return DWARF_CB_ABORT;
    }
    Dwarf_Word sp = 0;
    if (dwfl_frame_reg(state, kDwarfStackPointer, &sp) != 0) {
        sp = 0;
    }
    frame.pc = pc;
    frame.sp = sp;
    frame.exact = bActivation;
    walk->frames[walk->count++] = frame;
    return walk->count < walk->capacity ? DWARF_CB_OK : DWARF_CB_ABORT;
}

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

SymbolSession::SymbolSession() : m_pDwfl(dwfl_begin(&kCallbacks))
{
    if (m_pDwfl == nullptr) {
        return;
    }
    refreshModules();
    // The program's own debug information is read now rather than in the crash handler.
    Dwfl_Module* self = dwfl_addrmodule(m_pDwfl, reinterpret_cast<Dwarf_Addr>(&baseName));
    Dwarf_Addr bias = 0;
    if (self != nullptr) {
        dwfl_module_getdwarf(self, &bias);
        dwfl_module_getsymtab(self);
    }
}

SymbolSession::~SymbolSession()
{
    if (m_pDwfl != nullptr) {
        dwfl_end(m_pDwfl);
    }
}

void SymbolSession::refreshModules()
{
    if (m_pDwfl == nullptr) {
        return;
    }
    dwfl_report_begin_add(m_pDwfl);
    dwfl_linux_proc_report(m_pDwfl, ::getpid());
    dwfl_report_end(m_pDwfl, nullptr, nullptr);
}

int SymbolSession::nextThread(Dwfl*, void* arg, void** threadArg)
{
    auto* self = static_cast<SymbolSession*>(arg);
    if (*threadArg != nullptr) {
        return 0;
    }
    *threadArg = self;
    return self->m_walkedThread;
}

bool SymbolSession::getThread(Dwfl*, pid_t tid, void* arg, void** threadArg)
{
    auto* self = static_cast<SymbolSession*>(arg);
    *threadArg = self;
    return tid == self->m_walkedThread;
}

// libdwfl's memory callback, whose signature this is. NOLINTNEXTLINE(readability-non-const-parameter)
bool SymbolSession::readMemory(Dwfl*, uint64_t address, uint64_t* result, void*)
{
    // Reading through the kernel turns an unmapped address into an error instead of a second crash.
    iovec local{result, sizeof(*result)};
    iovec remote{reinterpret_cast<void*>(address), sizeof(*result)};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof(*result));
}

bool SymbolSession::setInitialRegisters(Dwfl_Thread* thread, void* threadArg)
{
    auto* self = static_cast<SymbolSession*>(threadArg);
    Dwarf_Word regs[kDwarfRegisterCount];
    fillDwarfRegisters(self->m_pContext->uc_mcontext, regs);
    return dwfl_thread_state_registers(thread, 0, kDwarfRegisterCount, regs);
}

size_t SymbolSession::walk(pid_t tid, const ucontext_t& context, StackFrame* frames, size_t maxFrames)
{
    static const Dwfl_Thread_Callbacks kThreadCallbacks = {
        nextThread, getThread, readMemory, setInitialRegisters, nullptr, nullptr,
    };
    if (m_pDwfl == nullptr || maxFrames == 0) {
        return 0;
    }
    m_walkedThread = tid;
    m_pContext = &context;
    if (!m_bAttached) {
        m_bAttached = dwfl_attach_state(m_pDwfl, nullptr, ::getpid(), &kThreadCallbacks, this);
    }
    WalkState state{frames, maxFrames, 0};
    if (m_bAttached) {
        dwfl_getthread_frames(m_pDwfl, tid, onFrame, &state);
    }
    if (state.count == 0) {
        // Without call-frame information the innermost frame is still known from the registers.
        frames[0].pc = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RIP]);
        frames[0].sp = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
        frames[0].exact = true;
        state.count = 1;
    }
    return state.count;
}

void SymbolSession::describe(const StackFrame& frame, char* function, size_t functionSize, const char*& file, int& line)
{
    function[0] = '\0';
    file = nullptr;
    line = 0;
    if (m_pDwfl == nullptr) {
        return;
    }
    // A return address may already belong to the next statement or function: look up its call instead.
    const Dwarf_Addr pc = frame.exact ? frame.pc : frame.pc - 1;
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, pc);
    if (module == nullptr) {
        return;
    }
    const char* name = dwfl_module_addrname(module, pc);
    if (name != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        std::snprintf(function, functionSize, "%s", status == 0 && demangled != nullptr ? demangled : name);
        std::free(demangled);
    } else {
        Dwarf_Addr low = 0;
        const char* moduleName = dwfl_module_info(module, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::snprintf(function, functionSize, "%s+0x%lx", moduleName != nullptr ? baseName(moduleName) : "?",
                      static_cast<unsigned long>(pc - low));
    }
    Dwfl_Line* source = dwfl_module_getsrc(module, pc);
    if (source != nullptr) {
        file = dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr);
    }
}

} // namespace crash
