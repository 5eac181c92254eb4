#pragma once

#include <csignal>
#include <cstdint>

namespace crash {

// The report names a fatal signal by the code of the matching processor exception where one matches
// (a null-pointer access reads "C0000005 ACCESS_VIOLATION", as operators know it), and by the signal's
// own number and name otherwise ("00000006 SIGABRT").
namespace code {
constexpr uint32_t kGuardPage = 0x80000001;
constexpr uint32_t kDatatypeMisalignment = 0x80000002;
constexpr uint32_t kBreakpoint = 0x80000003;
constexpr uint32_t kSingleStep = 0x80000004;
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kFltDivideByZero = 0xC000008E;
constexpr uint32_t kFltInexactResult = 0xC000008F;
constexpr uint32_t kFltInvalidOperation = 0xC0000090;
constexpr uint32_t kFltOverflow = 0xC0000091;
constexpr uint32_t kFltUnderflow = 0xC0000093;
constexpr uint32_t kIntDivideByZero = 0xC0000094;
constexpr uint32_t kIntOverflow = 0xC0000095;
constexpr uint32_t kPrivInstruction = 0xC0000096;
constexpr uint32_t kStackOverflow = 0xC00000FD;
} // namespace code

// The code for signal with the kernel's detail siCode. stackOverflow tells a SIGSEGV that hit the end of
// a stack from other access violations.
uint32_t exceptionCode(int signal, int siCode, bool stackOverflow);

// The name shown after the code: the exception's name for the codes of the table, "SIG..." for a
// signal number, and "" for any other code. The texts are static.
const char* exceptionName(uint32_t code);

// True when a SIGSEGV raised by the kernel (siCode > 0) touched memory within 64 KiB of the stack
// pointer: memory that close to the stack pointer is always mapped unless the stack has run into its
// guard, so such a fault is a stack overflow.
bool isStackOverflow(int signal, int siCode, uint64_t faultAddress, uint64_t stackPointer);

} // namespace crash
