#include "CrashReporter.h"

#include "AltStack.h"
#include "CoreDumpWriter.h"
#include "CrashReportText.h"
#include "ReportBuffer.h"
#include "SymbolSession.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kFatalSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// How long each step may take before the process is ended without the rest: the dump of a large
// process takes a while; the report's libraries may wait on a lock that the crashed code held.
constexpr unsigned kDumpSeconds = 120;
constexpr unsigned kReportSeconds = 30;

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

void onTimeout(int)
{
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
    ::alarm(seconds);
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
        startTimeout(kDumpSeconds);
        writeCrashDump(crash);
        if (reporter->reportWriter() != nullptr) {
            startTimeout(kReportSeconds);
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

// Appends the separator and the report to log/error.log in one write, so that reports of processes
// crashing together do not interleave. When the log cannot be opened the report goes to standard error.
void appendToLog(const crash::ReportBuffer& report)
{
    makeFolder("log");
    int fd = ::open("log/error.log", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        fd = ::open("log/error.log", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    iovec parts[2] = {{const_cast<char*>(kSeparator.data()), kSeparator.size()},
                      {const_cast<char*>(report.text()), report.size()}};
    writeAllVectors(fd >= 0 ? fd : STDERR_FILENO, parts, 2);
    if (fd >= 0) {
        ::close(fd);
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
    // The local time zone is read now: the handler's time conversion must not have to load it.
    ::tzset();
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
    return g_pOwner != nullptr && g_pOwner->recheck();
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
    tm t{};
    ::localtime_r(&crash.time, &t);
    makeFolder("dump");
    char name[260];
    std::snprintf(name, sizeof(name), "dump/%04u%02u%02u%02u%02u%02u.dmp", t.tm_year + 1900u, t.tm_mon + 1u,
                  unsigned(t.tm_mday), unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec));
    // Written under a name of its own and then renamed over the final name: a dump of the same second
    // from another process is replaced whole, never mixed with this one.
    char temporary[300];
    std::snprintf(temporary, sizeof(temporary), "%s.%d.tmp", name, ::getpid());
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 1;
    }
    const bool bWritten = crash::CoreDumpWriter(crash).write(fd);
    ::close(fd);
    if (!bWritten || ::rename(temporary, name) != 0) {
        ::unlink(temporary);
    }
    return 1;
}

int writeCrashReport(const CrashContext& crash)
{
    CrashReporter* reporter = CrashReporter::current();
    if (reporter == nullptr || crash.context == nullptr) {
        return 0;
    }
    crash::ReportBuffer& report = reporter->reportBuffer();
    crash::appendReportHead(crash, report);
    if (sigsetjmp(g_callStackJump, 1) == 0) {
        g_bCallStackJumpArmed = 1;
        crash::appendCallStack(crash, report, reporter->symbols(), reporter->frames(), CrashReporter::kMaxFrames);
    } else {
        report.append("[call stack cut short by a failure]\r\n");
    }
    g_bCallStackJumpArmed = 0;
    appendToLog(report);
    return 0;
}
