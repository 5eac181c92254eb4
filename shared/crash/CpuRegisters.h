#pragma once

#include <cstdint>
#include <ucontext.h>

namespace crash {

// The x86-64 registers of a thread at a fatal signal, taken from the signal's context.
struct CpuRegisters
{
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0, rflags = 0;
    uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

// The kernel saves CS, FS, GS and (on newer kernels, flagged in uc_flags) SS with the context. DS and ES
// are not saved; they hold the same flat selectors in all user code, so the current values are given.
CpuRegisters registersOf(const ucontext_t& context);

} // namespace crash
