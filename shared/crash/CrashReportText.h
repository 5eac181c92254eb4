#pragma once

#include <cstddef>

#include "CrashContext.h"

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
// Async-signal-safe: plain system calls, no allocation, no lock, no locale (the local time comes from
// the offset LocalClock keeps).
void appendReportHead(const CrashContext& crash, ReportBuffer& buffer);

// The two title lines of the call stack. Async-signal-safe.
void appendCallStackTitle(ReportBuffer& buffer);

// Appends the frames of the crashing thread's call stack, walked from its registers through at most
// maxFrames frames (frames is the caller's scratch array). Nothing is appended when the session is not
// ready. Not async-signal-safe: the walk and the symbol lookup allocate (and so may wait for a lock the
// crashed code held); call it only once the head is safely out.
void appendCallFrames(const CrashContext& crash, ReportBuffer& buffer, SymbolSession& symbols, StackFrame* frames,
                      size_t maxFrames);

// The title and the frames, when the session is ready.
void appendCallStack(const CrashContext& crash, ReportBuffer& buffer, SymbolSession& symbols, StackFrame* frames,
                     size_t maxFrames);

} // namespace crash
