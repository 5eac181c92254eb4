/*
 * Builds the text crash report in a ReportBuffer: appendReportHead restarts the buffer with the
 * crash time, process and thread ids, an exception code and name, the fault location and the
 * registers. appendCallStack then appends the titled frame list from a SymbolSession. All values
 * come from the CrashContext, and frame storage is supplied by the caller, so nothing here
 * allocates.
 */
#include "CrashReportText.h"

#include <climits>
#include <unistd.h>

#include "CpuRegisters.h"
#include "ExceptionCode.h"
#include "FaultLocation.h"
#include "LocalClock.h"
#include "ReportBuffer.h"
#include "SymbolSession.h"

namespace crash {

namespace {

// Missing signal details count as si_code 0 and address 0; the stack-overflow test also gets the
// faulting RSP.
uint32_t codeOf(const CrashContext& crash, const CpuRegisters& regs)
{
    const int siCode = crash.info != nullptr ? crash.info->si_code : 0;
    const uint64_t address = crash.info != nullptr ? reinterpret_cast<uint64_t>(crash.info->si_addr) : 0;
    return exceptionCode(crash.signal, siCode, isStackOverflow(crash.signal, siCode, address, regs.rsp));
}

} // namespace

void appendReportHead(const CrashContext& crash, ReportBuffer& b)
{
    // The head clears the buffer, so it must come before the call stack or any other appended
    // text.
    b.clear();
    const CivilTime t = localCivilTime(crash.time);
    b.append("\nException Time: ");
    b.appendDecimal(t.hour);
    b.append(":");
    b.appendDecimal(t.minute);
    b.append(":");
    b.appendDecimal(t.second);
    b.append(" (");
    b.appendDecimal(t.year);
    b.append("-");
    b.appendDecimal(t.month);
    b.append("-");
    b.appendDecimal(t.day);
    b.append(")\n\n");
    b.append("Process ID=");
    b.appendDecimal(::getpid());
    b.append(", Thread ID=");
    b.appendDecimal(crash.thread);
    b.append("\n");

    const CpuRegisters r = registersOf(*crash.context);
    const uint32_t code = codeOf(crash, r);
    b.append("Exception code: ");
    b.appendHex(code, 8);
    b.append(" ");
    b.append(exceptionName(code));
    b.append("\r\n");

    // The fault address is where the failing instruction lies, as for a processor exception.
    const FaultLocation location = faultLocation(r.rip);
    b.append("Fault address:  ");
    b.appendHex(r.rip, 16);
    b.append(" ");
    b.appendHex(location.section, 2);
    b.append(":");
    b.appendHex(location.offset, 16);
    b.append("\r\nFile: ");
    b.append(location.file);
    b.append("\r\n");

    b.append("\r\nRegisters:\r\n");
    // Two registers per line: a tab after the first of each pair and a line break after the
    // second.
    const struct
    {
        const char* name;
        uint64_t value;
        const char* after;
    } pairs[] = {
        {"RAX:", r.rax, "\t"}, {"RBX:", r.rbx, "\r\n"}, {"RCX:", r.rcx, "\t"}, {"RDX:", r.rdx, "\r\n"},
        {"RSI:", r.rsi, "\t"}, {"RDI:", r.rdi, "\r\n"}, {"R8:", r.r8, "\t"},   {"R9:", r.r9, "\r\n"},
        {"R10:", r.r10, "\t"}, {"R11:", r.r11, "\r\n"}, {"R12:", r.r12, "\t"}, {"R13:", r.r13, "\r\n"},
        {"R14:", r.r14, "\t"}, {"R15:", r.r15, "\r\n"},
    };
    for (const auto& pair : pairs) {
        b.append(pair.name);
        b.appendHex(pair.value, 16);
        b.append(pair.after);
    }
    b.append("CS:RIP:");
    b.appendHex(r.cs, 4);
    b.append(":");
    b.appendHex(r.rip, 16);
    b.append("\r\nSS:RSP:");
    b.appendHex(r.ss, 4);
    b.append(":");
    b.appendHex(r.rsp, 16);
    b.append("  RBP:");
    b.appendHex(r.rbp, 16);
    b.append("\r\nDS:");
    b.appendHex(r.ds, 4);
    b.append("  ES:");
    b.appendHex(r.es, 4);
    b.append("  FS:");
    b.appendHex(r.fs, 4);
    b.append("  GS:");
    b.appendHex(r.gs, 4);
    b.append("\r\nFlags:");
    b.appendHex(r.rflags, 8);
    b.append("\r\n");
}

void appendCallStackTitle(ReportBuffer& b)
{
    b.append("\r\nCall stack:\r\n");
    b.append("Address   Frame     Function\r\n");
}

void appendCallFrames(const CrashContext& crash, ReportBuffer& b, SymbolSession& symbols, StackFrame* frames,
                      size_t maxFrames)
{
    // Without a usable symbol session, nothing is appended.
    if (!symbols.ready()) {
        return;
    }
    // Libraries opened since installation are listed now so that their frames get names too.
    symbols.refreshModules();
    // Fills at most maxFrames of the caller's frames and returns how many were found.
    const size_t count = symbols.walk(crash.thread, *crash.context, frames, maxFrames);
    // Stops once the buffer reports truncation, so a deep stack cannot overrun it.
    for (size_t i = 0; i < count && !b.truncated(); ++i) {
        char function[1024];
        const char* file = nullptr;
        int line = 0;
        // The function name goes into a fixed stack buffer; file stays null when no source line is
        // known, and then only the name is printed.
        symbols.describe(frames[i], function, sizeof(function), file, line);
        b.appendHex(frames[i].pc, 16);
        b.append("  ");
        b.appendHex(frames[i].sp, 16);
        b.append("  ");
        b.append(function);
        if (file != nullptr) {
            b.append("  ");
            b.append(file);
            b.append(" line ");
            b.appendDecimal(static_cast<unsigned>(line));
        }
        b.append("\r\n");
    }
}

void appendCallStack(const CrashContext& crash, ReportBuffer& b, SymbolSession& symbols, StackFrame* frames,
                     size_t maxFrames)
{
    // The title is left out too, so a report without symbols has no empty call-stack heading.
    if (!symbols.ready()) {
        return;
    }
    appendCallStackTitle(b);
    appendCallFrames(crash, b, symbols, frames, maxFrames);
}

} // namespace crash
