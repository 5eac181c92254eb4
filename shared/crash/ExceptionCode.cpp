/*
 * Turns a fatal signal and the kernel's si_code into the report's exception code, and a code into
 * its printed name. exceptionCode picks a named processor-exception code where one matches and
 * otherwise passes the signal number through. exceptionName looks in the named-code table first
 * and then in the signal-name table. Because of this, unmatched signals still print with a name.
 * isStackOverflow supplies the flag that splits SIGSEGV into stack overflow and access violation.
 */
#include "ExceptionCode.h"

namespace crash {

namespace {

struct NamedCode
{
    uint32_t code;
    const char* name;
};

// Searched linearly by exceptionName; the search ends at the first match.
const NamedCode kNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// The Linux x86-64 numbering of the classic signals.
const char* const kSignalNames[] = {
    "",          "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS",
};
// kSignalNames is indexed by signal number, so a different numbering would print wrong names.
static_assert(SIGSEGV == 11 && SIGSYS == 31, "signal numbering differs from the name table");

// The 64 KiB bound of isStackOverflow: a fault this close to the stack pointer, on either side,
// counts as an overflow.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

uint32_t fpeCode(int siCode)
{
    switch (siCode) {
    case FPE_INTDIV:
        return code::kIntDivideByZero;
    case FPE_INTOVF:
        return code::kIntOverflow;
    case FPE_FLTDIV:
        return code::kFltDivideByZero;
    case FPE_FLTOVF:
        return code::kFltOverflow;
    case FPE_FLTUND:
        return code::kFltUnderflow;
    case FPE_FLTRES:
        return code::kFltInexactResult;
    case FPE_FLTINV:
        return code::kFltInvalidOperation;
    case FPE_FLTSUB:
        // A subscript-out-of-range trap is reported as an array-bounds code.
        return code::kArrayBoundsExceeded;
    // Unknown detail codes fall back to the plain signal number. For example, 8 fails the table
    // search in exceptionName, is below 32, and prints as "SIGFPE".
    default:
        return SIGFPE;
    }
}

uint32_t busCode(int siCode)
{
    switch (siCode) {
    case BUS_ADRALN:
        return code::kDatatypeMisalignment;
    case BUS_ADRERR:
    case BUS_OBJERR:
        return code::kInPageError;
    default:
        return SIGBUS;
    }
}

} // namespace

uint32_t exceptionCode(int signal, int siCode, bool stackOverflow)
{
    switch (signal) {
    case SIGSEGV:
        return stackOverflow ? code::kStackOverflow : code::kAccessViolation;
    case SIGILL:
        return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? code::kPrivInstruction : code::kIllegalInstruction;
    case SIGFPE:
        return fpeCode(siCode);
    case SIGBUS:
        return busCode(siCode);
    case SIGTRAP:
        return siCode == TRAP_TRACE ? code::kSingleStep : code::kBreakpoint;
    default:
        return static_cast<uint32_t>(signal);
    }
}

const char* exceptionName(uint32_t code)
{
    for (const NamedCode& named : kNames) {
        if (named.code == code) {
            return named.name;
        }
    }
    // Codes below the table's 32 entries are taken as signal numbers.
    if (code < sizeof(kSignalNames) / sizeof(kSignalNames[0])) {
        return kSignalNames[code];
    }
    return "";
}

bool isStackOverflow(int signal, int siCode, uint64_t faultAddress, uint64_t stackPointer)
{
    // Signals sent by a process (siCode <= 0) carry no real fault address, so they are never
    // treated as an overflow.
    if (signal != SIGSEGV || siCode <= 0) {
        return false;
    }
    // The distance is taken without sign. A fault at 0x1000 with the stack pointer at 0x1100 gives
    // 256, which is within reach.
    const uint64_t distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
    return distance <= kStackOverflowReach;
}

} // namespace crash
