#include "CrashReporter.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "AltStack.h"
#include "CoreDumpWriter.h"
#include "CrashReportText.h"
#include "LocalClock.h"
#include "ReportBuffer.h"
#include "SymbolSession.h"
#include "util/UniqueResource.h"

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kFatalSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// How long each step may take before the process is ended without the rest: the dump of a large
// process takes a while; the call stack's libraries may wait on a lock that the crashed code held.
std::atomic<unsigned> g_dumpSeconds{kCrashDumpSeconds};
std::atomic<unsigned> g_reportSeconds{kCrashReportSeconds};

// The step of the crash being handled, for the timeout's note in the log.
enum Stage : int
{
    kStageNone,
    kStageHead,
    kStageDump,
    kStageCallStack,
};
volatile sig_atomic_t g_stage = kStageNone;
// The report's head is in the log already (written before the dump and the walk), with this many
// characters of the report buffer; the call stack follows it in a write of its own.
volatile sig_atomic_t g_bHeadOut = 0;
size_t g_headSize = 0;
// The log, open and locked from the head to the call stack (-1: standard error). A plain descriptor, not a
// UniqueFd: it lives from one handler call (the head) to a later one (the call stack), the timeout handler
// reads it in between, and only a volatile sig_atomic_t is safe to share with a signal handler that way.
// writeCrashReport closes it.
volatile sig_atomic_t g_logFd = -1;

// When the local time offset was last read (main thread only).
time_t g_clockRefreshed = 0;
constexpr time_t kClockRefreshSeconds = 60;

constexpr std::string_view kSeparator = "\n________________________________________\n\n";

std::unique_ptr<CrashReporter> g_pOwner;
std::atomic<CrashReporter*> g_pReporter{nullptr};

// The thread that is handling a crash; other threads that fail meanwhile wait for it to end the process.
std::atomic<pid_t> g_crashingThread{0};
volatile sig_atomic_t g_crashSignal = 0;

// A failure inside the call-stack walk jumps back here and the report goes on without the rest of it.
sigjmp_buf g_callStackJump;
volatile sig_atomic_t g_bCallStackJumpArmed = 0;

thread_local std::unique_ptr<crash::AltStack> t_pThreadStack;

// Ends the process by sig with the signal's default action, so it ends as a crashed process does. The
// system's own core dump is switched off: the reporter has written one already.
[[noreturn]] void endProcess(int sig)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(sig, &defaultAction, nullptr);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), ::gettid(), sig);
    ::_exit(128 + sig);
}

void writeToLog(int fd, const char* text, size_t size, bool bSeparator);

void appendNote(std::string_view before, unsigned seconds, std::string_view after)
{
    char digits[24];
    const size_t n = crash::formatDecimal(digits, seconds);
    char note[160];
    size_t size = 0;
    for (const std::string_view part : {before, std::string_view(digits, n), after}) {
        for (size_t i = 0; i < part.size() && size < sizeof(note); ++i) {
            note[size++] = part[i];
        }
    }
    writeToLog(g_logFd, note, size, false);
}

// The step did not end in time: the report says what is missing, and the process ends.
void onTimeout(int)
{
    if (g_bHeadOut != 0) {
        if (g_stage == kStageDump) {
            appendNote("[memory dump not finished within ", g_dumpSeconds.load(), " s; no call stack]\r\n");
        } else if (g_stage == kStageCallStack) {
            appendNote("[call stack cut short: the walk did not end within ", g_reportSeconds.load(), " s]\r\n");
        }
    }
    endProcess(g_crashSignal);
}

// Arms (or re-arms) the timer that ends the process when the current step does not finish in time.
void startTimeout(unsigned seconds)
{
    struct sigaction action = {};
    action.sa_handler = onTimeout;
    ::sigaction(SIGALRM, &action, nullptr);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::alarm(seconds > 0 ? seconds : 1);
}

void crashFilter(int sig, siginfo_t* info, void* context)
{
    const pid_t self = ::gettid();
    pid_t owner = 0;
    if (!g_crashingThread.compare_exchange_strong(owner, self)) {
        if (owner != self) {
            for (;;) {
                ::pause();
            }
        }
        // This thread failed again while handling its crash.
        if (g_bCallStackJumpArmed != 0) {
            g_bCallStackJumpArmed = 0;
            ::siglongjmp(g_callStackJump, 1);
        }
        endProcess(g_crashSignal);
    }
    g_crashSignal = sig;
    CrashReporter* reporter = g_pReporter.load();
    if (reporter != nullptr) {
        CrashContext crash;
        crash.signal = sig;
        crash.info = info;
        crash.context = static_cast<const ucontext_t*>(context);
        crash.thread = self;
        crash.time = ::time(nullptr);
        // The report's head first, with plain system calls only: whatever the dump or the walk of the call
        // stack runs into later (a lock the crashed code held), the head is in the log.
        if (reporter->reportWriter() == writeCrashReport) {
            g_stage = kStageHead;
            startTimeout(g_reportSeconds.load());
            writeCrashReportHead(crash);
        }
        g_stage = kStageDump;
        startTimeout(g_dumpSeconds.load());
        writeCrashDump(crash);
        if (reporter->reportWriter() != nullptr) {
            g_stage = kStageCallStack;
            startTimeout(g_reportSeconds.load());
            reporter->reportWriter()(crash);
        }
    }
    endProcess(sig);
}

struct sigaction crashAction()
{
    struct sigaction action = {};
    action.sa_sigaction = crashFilter;
    // On the alternate stack, so that a stack overflow is handled too; not deferred, so that a failure
    // inside the handler comes back to it (see crashFilter) instead of killing the process on the spot.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    return action;
}

bool isCrashAction(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == crashFilter;
}

void makeFolder(const char* path)
{
    // An existing folder is fine; anything else shows when the file in it cannot be created.
    ::mkdir(path, 0777);
}

bool writeAllVectors(int fd, iovec* parts, int count)
{
    while (count > 0) {
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        size_t written = static_cast<size_t>(n);
        while (count > 0 && written >= parts->iov_len) {
            written -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + written;
            parts->iov_len -= written;
        }
    }
    return true;
}

// Opens log/error.log for appending; -1 when it cannot be opened. Async-signal-safe.
int openLog()
{
    makeFolder("log");
    int fd = ::open("log/error.log", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        fd = ::open("log/error.log", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    return fd;
}

// A report holds the log's lock from its head to its call stack, so that no other process's report comes
// in between. A process that crashes meanwhile waits for the lock at most waitMs (the other report may be
// stuck until its own timeout ends it) and then writes without it. Async-signal-safe.
void lockLog(int fd, unsigned waitMs)
{
    constexpr unsigned kStepMs = 20;
    for (unsigned waited = 0;; waited += kStepMs) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) {
            return;
        }
        ::poll(nullptr, 0, kStepMs);
    }
}

unsigned logLockWaitMs()
{
    return g_reportSeconds.load() * 1000 / 2;
}

// Writes text to the log fd (standard error when fd is -1) in one write, after the separator when
// bSeparator, so that parts of reports of processes crashing together do not mix. Async-signal-safe.
void writeToLog(int fd, const char* text, size_t size, bool bSeparator)
{
    iovec parts[2] = {{const_cast<char*>(kSeparator.data()), kSeparator.size()}, {const_cast<char*>(text), size}};
    writeAllVectors(fd >= 0 ? fd : STDERR_FILENO, bSeparator ? parts : parts + 1, bSeparator ? 2 : 1);
}

// log/error.log, opened and locked for a report; -1 when it cannot be opened. Async-signal-safe.
int openLockedLog()
{
    const int fd = openLog();
    if (fd >= 0) {
        lockLog(fd, logLockWaitMs());
    }
    return fd;
}

// Opens, locks, writes, closes. Async-signal-safe.
void appendToLog(const char* text, size_t size, bool bSeparator)
{
    const UniqueFd fd(openLockedLog());
    writeToLog(fd.get(), text, size, bSeparator);
}

// The report's head and the call stack's title, in the reporter's buffer. Async-signal-safe.
void startReport(const CrashContext& crash, CrashReporter& reporter)
{
    crash::appendReportHead(crash, reporter.reportBuffer());
    if (reporter.symbols().ready()) {
        crash::appendCallStackTitle(reporter.reportBuffer());
    }
}

} // namespace

CrashReporter::CrashReporter(CrashReportWriter writer, int dumpType)
    : m_pfnReportWriter(writer), m_nDumpType(dumpType), m_pSymbols(std::make_unique<crash::SymbolSession>()),
      m_pReportBuffer(std::make_unique<crash::ReportBuffer>()),
      m_pFrames(std::make_unique<crash::StackFrame[]>(kMaxFrames)), m_pAltStack(std::make_unique<crash::AltStack>())
{
    static_assert(sizeof(m_previousActions) / sizeof(m_previousActions[0]) == kFatalSignalCount, "one per signal");
}

CrashReporter::~CrashReporter()
{
    restore();
    CrashReporter* self = this;
    g_pReporter.compare_exchange_strong(self, nullptr);
    // The alternate stack belongs to the installing thread; from any other thread it is left in place.
    if (m_pAltStack != nullptr && m_pAltStack->thread() != ::gettid()) {
        (void)m_pAltStack.release();
    }
}

CrashReporter* CrashReporter::current()
{
    return g_pReporter.load();
}

void CrashReporter::install()
{
    if (m_bInstalled) {
        return;
    }
    const struct sigaction action = crashAction();
    for (size_t i = 0; i < kFatalSignalCount; ++i) {
        ::sigaction(kFatalSignals[i], &action, &m_previousActions[i]);
    }
    m_pfnPreviousTerminate = std::set_terminate(failureHandler);
    m_bInstalled = true;
}

void CrashReporter::restore()
{
    if (!m_bInstalled) {
        return;
    }
    for (size_t i = 0; i < kFatalSignalCount; ++i) {
        ::sigaction(kFatalSignals[i], &m_previousActions[i], nullptr);
    }
    std::set_terminate(m_pfnPreviousTerminate);
    m_bInstalled = false;
}

bool CrashReporter::recheck()
{
    if (!m_bInstalled) {
        return false;
    }
    bool bChanged = false;
    const struct sigaction action = crashAction();
    for (const int sig : kFatalSignals) {
        struct sigaction now = {};
        ::sigaction(sig, nullptr, &now);
        if (!isCrashAction(now)) {
            ::sigaction(sig, &action, nullptr);
            bChanged = true;
        }
    }
    if (std::get_terminate() != failureHandler) {
        std::set_terminate(failureHandler);
        bChanged = true;
    }
    return bChanged;
}

void installCrashReporter(CrashReportWriter writer, int dumpType)
{
    if (g_pOwner != nullptr) {
        return;
    }
    // The local time zone is read now: the handler's time conversion uses the offset kept here.
    ::tzset();
    g_clockRefreshed = ::time(nullptr);
    crash::refreshLocalTimeOffset(g_clockRefreshed);
    g_pOwner = std::make_unique<CrashReporter>(writer, dumpType);
    g_pReporter.store(g_pOwner.get());
    g_pOwner->install();
}

void removeCrashReporter()
{
    if (g_pOwner == nullptr) {
        return;
    }
    g_pOwner->restore();
    g_pReporter.store(nullptr);
    g_pOwner.reset();
}

bool recheckCrashReporter()
{
    if (g_pOwner == nullptr) {
        return false;
    }
    // The local offset from UTC moves with daylight saving time; the handler cannot read it itself.
    const time_t now = ::time(nullptr);
    if (now - g_clockRefreshed >= kClockRefreshSeconds || now < g_clockRefreshed) {
        g_clockRefreshed = now;
        crash::refreshLocalTimeOffset(now);
    }
    return g_pOwner->recheck();
}

void setCrashReporterTimeouts(unsigned dumpSeconds, unsigned reportSeconds)
{
    g_dumpSeconds.store(dumpSeconds > 0 ? dumpSeconds : 1);
    g_reportSeconds.store(reportSeconds > 0 ? reportSeconds : 1);
}

void prepareCrashReporterThread()
{
    if (t_pThreadStack == nullptr) {
        t_pThreadStack = std::make_unique<crash::AltStack>();
    }
}

void failureHandler()
{
    ::raise(SIGSEGV);
    // Only reached when SIGSEGV is ignored or handled elsewhere.
    std::abort();
}

int writeCrashDump(const CrashContext& crash)
{
    const crash::CivilTime t = crash::localCivilTime(crash.time);
    makeFolder("dump");
    // dump/YYYYMMDDhhmmss.dmp, formatted without the C library's locale-aware functions.
    char name[64];
    size_t n = 0;
    const auto put = [](char* out, size_t& at, std::string_view text) {
        for (const char c : text) {
            out[at++] = c;
        }
    };
    put(name, n, "dump/");
    n += crash::formatDecimal(name + n, t.year, 4);
    for (const int field : {t.month, t.day, t.hour, t.minute, t.second}) {
        n += crash::formatDecimal(name + n, field, 2);
    }
    put(name, n, ".dmp");
    name[n] = '\0';
    // Written under a name of its own and then renamed over the final name: a dump of the same second
    // from another process is replaced whole, never mixed with this one.
    char temporary[96];
    size_t m = 0;
    put(temporary, m, std::string_view(name, n));
    put(temporary, m, ".");
    m += crash::formatDecimal(temporary + m, ::getpid());
    put(temporary, m, ".tmp");
    temporary[m] = '\0';
    UniqueFd fd(::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return 1;
    }
    const bool bWritten = crash::CoreDumpWriter(crash).write(fd.get());
    fd.reset();
    if (!bWritten || ::rename(temporary, name) != 0) {
        ::unlink(temporary);
    }
    return 1;
}

int writeCrashReportHead(const CrashContext& crash)
{
    CrashReporter* reporter = CrashReporter::current();
    if (reporter == nullptr || crash.context == nullptr) {
        return 0;
    }
    crash::ReportBuffer& report = reporter->reportBuffer();
    startReport(crash, *reporter);
    const int fd = openLockedLog();
    writeToLog(fd, report.text(), report.size(), true);
    g_logFd = fd;
    g_headSize = report.size();
    g_bHeadOut = 1;
    return 0;
}

int writeCrashReport(const CrashContext& crash)
{
    CrashReporter* reporter = CrashReporter::current();
    if (reporter == nullptr || crash.context == nullptr) {
        return 0;
    }
    crash::ReportBuffer& report = reporter->reportBuffer();
    const bool bHeadOut = g_bHeadOut != 0;
    if (!bHeadOut) {
        startReport(crash, *reporter);
    }
    const size_t written = bHeadOut ? g_headSize : 0;
    if (sigsetjmp(g_callStackJump, 1) == 0) {
        g_bCallStackJumpArmed = 1;
        crash::appendCallFrames(crash, report, reporter->symbols(), reporter->frames(), CrashReporter::kMaxFrames);
    } else {
        report.append("[call stack cut short by a failure]\r\n");
    }
    g_bCallStackJumpArmed = 0;
    if (!bHeadOut) {
        appendToLog(report.text(), report.size(), true);
        return 0;
    }
    if (report.size() > written) {
        writeToLog(g_logFd, report.text() + written, report.size() - written, false);
    }
    if (g_logFd >= 0) {
        ::close(g_logFd);
    }
    g_logFd = -1;
    g_bHeadOut = 0;
    return 0;
}
