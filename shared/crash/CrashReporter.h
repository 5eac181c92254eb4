#pragma once

#include <csignal>
#include <cstddef>
#include <exception>
#include <memory>
#include <sys/types.h>

#include "CrashContext.h"

// The crash reporter of loader and quorrel. Once installed, a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP), std::terminate and a call through a pure virtual function (which ends in
// std::terminate) write a memory dump to dump/YYYYMMDDhhmmss.dmp and append a text report to
// log/error.log, both under the working folder, and then the process ends by the signal, as a crashed
// process does, without further output. See docs/crash-reports.md.
//
// Install, remove and re-check from the main thread; the handlers run on the thread that failed.

// Called after the dump with the crash (nullptr: no report); returns 0.
using CrashReportWriter = int (*)(const CrashContext& crash);

// The dump type of a full memory dump: all writable and anonymous memory. It is the only kind there is;
// the type given at installation is kept, and every dump holds full memory.
constexpr int kDumpWithFullMemory = 2;

// The steps of the crash handler, each usable alone: the dump into dump/ (returns 1 in every case) and
// the report appended to log/error.log (returns 0).
//
// With the reporter's own writer the handler goes: the report's head (time, ids, code, fault address,
// registers and the call stack's title) appended to the log with plain system calls, before anything that
// could allocate or wait for a lock; then the dump; then the call stack, appended in a second write. When
// a step does not end in time (see setCrashReporterTimeouts) a line in the log says what is missing and
// the process ends by its signal.
int writeCrashDump(const CrashContext& crash);
int writeCrashReport(const CrashContext& crash);
// The head alone (async-signal-safe); a writeCrashReport for the same crash then appends only the call
// stack.
int writeCrashReportHead(const CrashContext& crash);

// How long the dump, and the report's head and call stack, may each take in the handler before the
// process is ended without the rest.
constexpr unsigned kCrashDumpSeconds = 120;
constexpr unsigned kCrashReportSeconds = 30;
// Changes those limits (each at least 1 s); tests shorten them.
void setCrashReporterTimeouts(unsigned dumpSeconds, unsigned reportSeconds);

// Installs the reporter for the process, once: a second call while installed changes nothing. The
// calling thread gets an alternate signal stack; other threads call prepareCrashReporterThread.
void installCrashReporter(CrashReportWriter writer = writeCrashReport, int dumpType = kDumpWithFullMemory);

// Puts back the signal actions, terminate handler and alternate stack that installation replaced, and
// deletes the reporter. Does nothing when no reporter is installed.
void removeCrashReporter();

// Reinstalls the reporter's signal actions and terminate handler where other code replaced them since,
// so that no library can switch crash reporting off, and once a minute reads the local time's offset
// from UTC again for the report's time. Cheap (a few system calls): programs call it once per tick or
// timer round. True when something had to be put back.
bool recheckCrashReporter();

// Gives the calling thread an alternate signal stack of its own (released when the thread ends), so
// that a stack overflow on that thread is reported too. Worker threads call it first thing.
void prepareCrashReporterThread();

// The terminate handler: raises SIGSEGV in the calling thread, so every run-time failure ends in the
// crash handler and is reported as an access violation.
[[noreturn]] void failureHandler();

namespace crash {
class AltStack;
class ReportBuffer;
class SymbolSession;
struct StackFrame;
} // namespace crash

// The reporter's process-wide state: one per process, created by installCrashReporter.
class CrashReporter
{
public:
    static constexpr size_t kMaxFrames = 256;

    CrashReporter(CrashReportWriter writer, int dumpType);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // The installed reporter, or nullptr.
    static CrashReporter* current();

    void install();
    void restore();
    bool recheck();

    CrashReportWriter reportWriter() const { return m_pfnReportWriter; }
    int dumpType() const { return m_nDumpType; }
    crash::ReportBuffer& reportBuffer() { return *m_pReportBuffer; }
    crash::SymbolSession& symbols() { return *m_pSymbols; }
    crash::StackFrame* frames() { return m_pFrames.get(); }

private:
    CrashReportWriter m_pfnReportWriter;
    int m_nDumpType;
    std::unique_ptr<crash::SymbolSession> m_pSymbols;
    std::unique_ptr<crash::ReportBuffer> m_pReportBuffer;
    std::unique_ptr<crash::StackFrame[]> m_pFrames;
    std::unique_ptr<crash::AltStack> m_pAltStack;
    struct sigaction m_previousActions[6] = {};
    std::terminate_handler m_pfnPreviousTerminate = nullptr;
    bool m_bInstalled = false;
};
