// A program that installs the crash reporter and then fails on purpose in the way its argument names.
// The crash tests run it in a temporary working folder. The comments marking a crash site are looked up
// by the tests to know which source line the report must name.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "crash/CrashReporter.h"

namespace {

__attribute__((noinline)) void crashNullPointer()
{
    volatile int* p = nullptr;
    *p = 1; // site: null-pointer
}

__attribute__((noinline)) int crashStackOverflow(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Bounded only by the stack: the bound keeps the compiler from calling the recursion endless.
    return depth < INT_MAX ? crashStackOverflow(depth + 1) + frame[0] : 0;
}

__attribute__((noinline)) void crashAbort()
{
    std::abort(); // site: abort
}

__attribute__((noinline)) void crashTerminate()
{
    std::terminate(); // site: terminate
}

struct Base
{
    Base() { callPure(); }
    virtual ~Base() = default;
    void callPure() { pure(); }
    virtual void pure() = 0;
};

struct Derived : Base
{
    void pure() override {}
};

__attribute__((noinline)) void crashPureVirtual()
{
    Derived derived; // site: pure-virtual
}

__attribute__((noinline)) int crashDivideByZero(int value)
{
    volatile int zero = 0;
    return value / zero; // site: divide-by-zero
}

void* overflowOnThread(void*)
{
    prepareCrashReporterThread();
    crashStackOverflow(0);
    return nullptr;
}

void crashOnSmallThread()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    pthread_create(&thread, &attr, overflowOnThread, nullptr);
    pthread_join(thread, nullptr);
}

pthread_barrier_t g_start;

void* crashTogether(void*)
{
    pthread_barrier_wait(&g_start);
    crashNullPointer();
    return nullptr;
}

// Two threads fail at the same moment: one report, one dump.
void crashOnTwoThreads()
{
    pthread_barrier_init(&g_start, nullptr, 2);
    pthread_t threads[2];
    for (pthread_t& thread : threads) {
        pthread_create(&thread, nullptr, crashTogether, nullptr);
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
}

std::atomic<pid_t> g_lockHolder{0};

// malloc_stats() prints each arena's figures to standard error while it holds that arena's lock. Standard
// error is a full pipe that nobody reads, so the print never returns and the main arena stays locked.
void* holdAllocatorLock(void*)
{
    g_lockHolder.store(::gettid());
    malloc_stats();
    return nullptr;
}

// True once thread tid sleeps in write(2). Reads /proc with plain system calls: once the other thread
// holds the allocator's lock, this thread must not allocate.
bool blockedInWrite(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/syscall", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    return n > 2 && text[0] == '1' && text[1] == ' ';
}

// The main thread aborts while a second thread holds the allocator's lock, as when the C library finds a
// corrupted heap: whatever allocates in the handler (the walk of the call stack) waits for ever. The walk
// may take 1 s before the reporter gives up on it.
void abortWithAllocatorLocked()
{
    setCrashReporterTimeouts(kCrashDumpSeconds, 1);
    int blocked[2];
    if (::pipe2(blocked, O_CLOEXEC) != 0 || ::dup2(blocked[1], STDERR_FILENO) < 0) {
        return;
    }
    ::fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
    static char fill[4096];
    while (::write(STDERR_FILENO, fill, sizeof(fill)) > 0) {
    }
    ::fcntl(STDERR_FILENO, F_SETFL, 0);
    pthread_t thread;
    pthread_create(&thread, nullptr, holdAllocatorLock, nullptr);
    while (g_lockHolder.load() == 0 || !blockedInWrite(g_lockHolder.load())) {
        ::poll(nullptr, 0, 1);
    }
    std::abort(); // site: abort-with-allocator-locked
}

// The main thread's stack may be unlimited where the tests run; the overflow must come quickly.
void limitStack()
{
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (8u << 20)) {
        limit.rlim_cur = 8u << 20;
        setrlimit(RLIMIT_STACK, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s null-pointer|stack-overflow|thread-stack-overflow|two-threads|abort|terminate|"
                     "pure-virtual|divide-by-zero|abort-with-allocator-locked\n",
                     argv[0]);
        return 2;
    }
    installCrashReporter();
    const char* mode = argv[1];
    if (std::strcmp(mode, "null-pointer") == 0) {
        crashNullPointer();
    } else if (std::strcmp(mode, "stack-overflow") == 0) {
        limitStack();
        crashStackOverflow(0);
    } else if (std::strcmp(mode, "thread-stack-overflow") == 0) {
        crashOnSmallThread();
    } else if (std::strcmp(mode, "two-threads") == 0) {
        crashOnTwoThreads();
    } else if (std::strcmp(mode, "abort") == 0) {
        crashAbort();
    } else if (std::strcmp(mode, "terminate") == 0) {
        crashTerminate();
    } else if (std::strcmp(mode, "pure-virtual") == 0) {
        crashPureVirtual();
    } else if (std::strcmp(mode, "abort-with-allocator-locked") == 0) {
        abortWithAllocatorLocked();
    } else if (std::strcmp(mode, "divide-by-zero") == 0) {
        return crashDivideByZero(argc);
    }
    removeCrashReporter();
    return 3;
}
