// A program that installs the crash reporter and then fails on purpose in the way its argument names.
// The crash tests run it in a temporary working folder. The comments marking a crash site are looked up
// by the tests to know which source line the report must name.
#include "crash/CrashReporter.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <sys/resource.h>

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
                     "pure-virtual|divide-by-zero\n",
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
    } else if (std::strcmp(mode, "divide-by-zero") == 0) {
        return crashDivideByZero(argc);
    }
    removeCrashReporter();
    return 3;
}
