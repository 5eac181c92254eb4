#pragma once

#include "CrashContext.h"

#include <cstddef>

namespace crash {

class ReportBuffer;
class SymbolSession;
struct StackFrame;

// The text of a crash report, in this order: time, process and thread, exception code and name, fault
// address with module, section and offset, the registers; then the call stack, one line per frame with
// program counter, stack pointer, function, and source file and line where the module has debug
// information. Line ends and spacing are kept as operators' tools expect them ("\n" in the head,
// "\r\n" after).

// Starts the report in buffer (cleared first) with everything up to and including the registers.
void appendReportHead(const CrashContext& crash, ReportBuffer& buffer);

// Appends the call stack of the crashing thread, walked from its registers through at most maxFrames
// frames (frames is the caller's scratch array). Nothing is appended when the session is not ready.
void appendCallStack(const CrashContext& crash, ReportBuffer& buffer, SymbolSession& symbols, StackFrame* frames,
                     size_t maxFrames);

} // namespace crash
