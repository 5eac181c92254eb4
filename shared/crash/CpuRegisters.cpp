/*
 * Fills a CpuRegisters from a signal's ucontext_t: general registers come straight from gregs,
 * while CS, GS, FS and possibly SS are unpacked from one packed slot. Selectors the context lacks
 * are read from the handler's current registers through inline assembly.
 */
#include "CpuRegisters.h"

namespace crash {

namespace {

// uc_flags bit telling that the kernel stored SS in the top 16 bits of the CSGSFS slot.
constexpr unsigned long kSigcontextSs = 0x2;

// Starts from 0 and lets the given lambda's move instruction store the 16-bit selector.
template <typename Read> uint16_t selector(Read read)
{
    uint16_t value = 0;
    read(value);
    return value;
}

} // namespace

CpuRegisters registersOf(const ucontext_t& context)
{
    const greg_t* g = context.uc_mcontext.gregs;
    auto reg = [g](int index) { return static_cast<uint64_t>(g[index]); };
    CpuRegisters r;
    r.rax = reg(REG_RAX);
    r.rbx = reg(REG_RBX);
    r.rcx = reg(REG_RCX);
    r.rdx = reg(REG_RDX);
    r.rsi = reg(REG_RSI);
    r.rdi = reg(REG_RDI);
    r.rbp = reg(REG_RBP);
    r.rsp = reg(REG_RSP);
    r.r8 = reg(REG_R8);
    r.r9 = reg(REG_R9);
    r.r10 = reg(REG_R10);
    r.r11 = reg(REG_R11);
    r.r12 = reg(REG_R12);
    r.r13 = reg(REG_R13);
    r.r14 = reg(REG_R14);
    r.r15 = reg(REG_R15);
    r.rip = reg(REG_RIP);
    r.rflags = reg(REG_EFL);
    // The slot packs CS in bits 0–15, GS in 16–31, FS in 32–47 and, when flagged, SS in 48–63.
    const uint64_t csgsfs = reg(REG_CSGSFS);
    r.cs = static_cast<uint16_t>(csgsfs);
    r.gs = static_cast<uint16_t>(csgsfs >> 16);
    r.fs = static_cast<uint16_t>(csgsfs >> 32);
    if ((context.uc_flags & kSigcontextSs) != 0) {
        r.ss = static_cast<uint16_t>(csgsfs >> 48);
    } else {
        // Without the flag the top bits do not hold SS, so the handler's current SS is given
        // instead.
        r.ss = selector([](uint16_t& v) { __asm__("mov %%ss, %0" : "=r"(v)); });
    }
    r.ds = selector([](uint16_t& v) { __asm__("mov %%ds, %0" : "=r"(v)); });
    r.es = selector([](uint16_t& v) { __asm__("mov %%es, %0" : "=r"(v)); });
    return r;
}

} // namespace crash
