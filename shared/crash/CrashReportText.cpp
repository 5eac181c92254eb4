#include "CrashReportText.h"

#include "CpuRegisters.h"
#include "ExceptionCode.h"
#include "FaultLocation.h"
#include "ReportBuffer.h"
#include "SymbolSession.h"

#include <climits>
#include <unistd.h>

namespace crash {

namespace {

using ul = unsigned long;

uint32_t codeOf(const CrashContext& crash, const CpuRegisters& regs)
{
    const int siCode = crash.info != nullptr ? crash.info->si_code : 0;
    const uint64_t address = crash.info != nullptr ? reinterpret_cast<uint64_t>(crash.info->si_addr) : 0;
    return exceptionCode(crash.signal, siCode, isStackOverflow(crash.signal, siCode, address, regs.rsp));
}

} // namespace

void appendReportHead(const CrashContext& crash, ReportBuffer& b)
{
    b.clear();
    tm t{};
    ::localtime_r(&crash.time, &t);
    b.append("\nException Time: %d:%d:%d (%d-%d-%d)\n\n", t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday);
    b.append("Process ID=%d, Thread ID=%d\n", ::getpid(), crash.thread);

    const CpuRegisters r = registersOf(*crash.context);
    const uint32_t code = codeOf(crash, r);
    b.append("Exception code: %08X %s\r\n", code, exceptionName(code));

    // The fault address is where the failing instruction lies, as for a processor exception.
    const FaultLocation location = faultLocation(r.rip);
    b.append("Fault address:  %016lX %02X:%016lX\r\nFile: %s\r\n", ul{r.rip}, location.section, ul{location.offset},
             location.file);

    b.append("\r\nRegisters:\r\n");
    b.append("RAX:%016lX\tRBX:%016lX\r\nRCX:%016lX\tRDX:%016lX\r\nRSI:%016lX\tRDI:%016lX\r\n", ul{r.rax}, ul{r.rbx},
             ul{r.rcx}, ul{r.rdx}, ul{r.rsi}, ul{r.rdi});
    b.append("R8:%016lX\tR9:%016lX\r\nR10:%016lX\tR11:%016lX\r\nR12:%016lX\tR13:%016lX\r\nR14:%016lX\tR15:%016lX\r\n",
             ul{r.r8}, ul{r.r9}, ul{r.r10}, ul{r.r11}, ul{r.r12}, ul{r.r13}, ul{r.r14}, ul{r.r15});
    b.append("CS:RIP:%04X:%016lX\r\n", unsigned{r.cs}, ul{r.rip});
    b.append("SS:RSP:%04X:%016lX  RBP:%016lX\r\n", unsigned{r.ss}, ul{r.rsp}, ul{r.rbp});
    b.append("DS:%04X  ES:%04X  FS:%04X  GS:%04X\r\n", unsigned{r.ds}, unsigned{r.es}, unsigned{r.fs}, unsigned{r.gs});
    b.append("Flags:%08lX\r\n", ul{r.rflags});
}

void appendCallStack(const CrashContext& crash, ReportBuffer& b, SymbolSession& symbols, StackFrame* frames,
                     size_t maxFrames)
{
    if (!symbols.ready()) {
        return;
    }
    b.append("\r\nCall stack:\r\n");
    b.append("Address   Frame     Function\r\n");
    // Libraries opened since installation are listed now so that their frames get names too.
    symbols.refreshModules();
    const size_t count = symbols.walk(crash.thread, *crash.context, frames, maxFrames);
    for (size_t i = 0; i < count && !b.truncated(); ++i) {
        char function[1024];
        const char* file = nullptr;
        int line = 0;
        symbols.describe(frames[i], function, sizeof(function), file, line);
        b.append("%016lX  %016lX  %s", ul{frames[i].pc}, ul{frames[i].sp}, function);
        if (file != nullptr) {
            b.append("  %s line %u", file, static_cast<unsigned>(line));
        }
        b.append("\r\n");
    }
}

} // namespace crash
