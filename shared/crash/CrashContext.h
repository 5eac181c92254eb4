#pragma once

#include <csignal>
#include <ctime>
#include <sys/types.h>
#include <ucontext.h>

// What a fatal signal leaves to the crash reporter: the signal with the kernel's details, the registers
// of the thread that failed at the moment of the failure, that thread's id and the time of the crash,
// read once so that the dump's file name and the report's time agree.
struct CrashContext
{
    int signal = 0;
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr;
    pid_t thread = 0;
    time_t time = 0;
};
