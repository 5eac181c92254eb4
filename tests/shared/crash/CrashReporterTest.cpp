/*
 * Checks the crash reporter's parts one at a time inside the test process: the mapping of signals
 * to exception codes and names, the stack-overflow test, the fixed-size report buffer, the number
 * and clock formatting used by the handler, the module, section and offset found for an address,
 * and the report text built from a live frame. Later tests call the dump and report writers on the
 * running thread. They read the results back through ReportPattern's parser, libelf and gdb. The
 * last group installs and removes the reporter and checks that signal actions, the terminate
 * handler and alternate stacks are set and put back.
 */
#include "crash/CrashReporter.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <ostream>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>

#include "ChildProcess.h"
#include "ReportPattern.h"
#include "TempDir.h"
#include "crash/AltStack.h"
#include "crash/CrashReportText.h"
#include "crash/ExceptionCode.h"
#include "crash/FaultLocation.h"
#include "crash/LocalClock.h"
#include "crash/ReportBuffer.h"
#include "crash/SymbolSession.h"

namespace {

// Resolves links and relative parts so that two names of one file compare equal; when realpath
// fails, the path comes back unchanged.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// ---- Exception codes ----

struct CodeCase
{
    // Becomes the test-name suffix through the instantiation below, e.g.
    // Signals/ExceptionCodeTest.NamesTheSignal/AccessViolation, so it must be a unique identifier.
    const char* name;
    int signal;
    int siCode;
    // Passed straight to exceptionCode; only the StackOverflow case sets it, which turns a
    // SEGV_ACCERR fault into the stack-overflow code.
    bool bStackOverflow;
    uint32_t code;
    const char* exception;
};

// gtest prints the parameter with this in failure messages instead of dumping the struct's bytes.
void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExceptionCodeTest : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(ExceptionCodeTest, NamesTheSignal)
{
    const CodeCase& c = GetParam();
    // The code is checked first and its name second, so a wrong code shows up in both checks.
    const uint32_t code = crash::exceptionCode(c.signal, c.siCode, c.bStackOverflow);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(crash::exceptionName(code), c.exception);
}

// Raised signals (SI_TKILL) are covered too: a raised SIGSEGV still maps to the access-violation
// code, while a raised SIGFPE or SIGABRT gets its Linux signal number (8, 6) as the code and the
// signal's own name.
const CodeCase kCodes[] = {
    {"AccessViolation", SIGSEGV, SEGV_MAPERR, false, 0xC0000005, "ACCESS_VIOLATION"},
    {"RaisedAccessViolation", SIGSEGV, SI_TKILL, false, 0xC0000005, "ACCESS_VIOLATION"},
    {"StackOverflow", SIGSEGV, SEGV_ACCERR, true, 0xC00000FD, "STACK_OVERFLOW"},
    {"IllegalInstruction", SIGILL, ILL_ILLOPC, false, 0xC000001D, "ILLEGAL_INSTRUCTION"},
    {"PrivilegedInstruction", SIGILL, ILL_PRVOPC, false, 0xC0000096, "PRIV_INSTRUCTION"},
    {"IntegerDivision", SIGFPE, FPE_INTDIV, false, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {"IntegerOverflow", SIGFPE, FPE_INTOVF, false, 0xC0000095, "INT_OVERFLOW"},
    {"FloatDivision", SIGFPE, FPE_FLTDIV, false, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {"FloatInvalid", SIGFPE, FPE_FLTINV, false, 0xC0000090, "FLT_INVALID_OPERATION"},
    {"FloatUnderflow", SIGFPE, FPE_FLTUND, false, 0xC0000093, "FLT_UNDERFLOW"},
    {"RaisedFloatingPoint", SIGFPE, SI_TKILL, false, 8, "SIGFPE"},
    {"Misaligned", SIGBUS, BUS_ADRALN, false, 0x80000002, "DATATYPE_MISALIGNMENT"},
    {"BeyondMappedFile", SIGBUS, BUS_ADRERR, false, 0xC0000006, "IN_PAGE_ERROR"},
    {"Breakpoint", SIGTRAP, TRAP_BRKPT, false, 0x80000003, "BREAKPOINT"},
    {"Abort", SIGABRT, SI_TKILL, false, 6, "SIGABRT"},
};

// The lambda names each instance after its case instead of a running index.
INSTANTIATE_TEST_SUITE_P(Signals, ExceptionCodeTest, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

TEST(ExceptionNameTest, TableCodesOnlyAndEmptyForTheRest)
{
    // Codes that no case in kCodes produces can still have names. 0xE06D7363, 0 and 64 give an
    // empty string rather than a null pointer, so the result can be printed directly.
    EXPECT_STREQ(crash::exceptionName(0xC0000008), "INVALID_HANDLE");
    EXPECT_STREQ(crash::exceptionName(0xC0000092), "FLT_STACK_CHECK");
    EXPECT_STREQ(crash::exceptionName(0xE06D7363), "");
    EXPECT_STREQ(crash::exceptionName(0), "");
    EXPECT_STREQ(crash::exceptionName(64), "");
}

struct OverflowCase
{
    const char* name;
    int signal;
    int siCode;
    int64_t distance; // fault address minus stack pointer
    bool bOverflow;
};

void PrintTo(const OverflowCase& c, std::ostream* out)
{
    *out << c.name;
}

class StackOverflowTest : public ::testing::TestWithParam<OverflowCase>
{
};

TEST_P(StackOverflowTest, TellsTheStackGuardFromOtherFaults)
{
    const OverflowCase& c = GetParam();
    // A fixed stack pointer keeps the cases independent of the test's own stack; each case's fault
    // address is sp plus its distance.
    const uint64_t sp = 0x7ffd00100000;
    // Casting a negative distance to uint64_t wraps modulo 2^64, so the sum is sp minus that many
    // bytes; for example, -8 gives 0x7ffd000ffff8.
    EXPECT_EQ(crash::isStackOverflow(c.signal, c.siCode, sp + static_cast<uint64_t>(c.distance), sp), c.bOverflow);
}

// The cases bracket the window that counts as the stack: 8 and 4096 bytes below sp and 60 KiB
// above it count, while 64 KiB plus one byte below does not, and neither does address 0. The
// SI_USER and SIGBUS cases at the same distance show that only a SIGSEGV with a fault code counts.
const OverflowCase kOverflows[] = {
    {"PushBelowStackPointer", SIGSEGV, SEGV_MAPERR, -8, true},
    {"GuardPageOfAThread", SIGSEGV, SEGV_ACCERR, -4096, true},
    {"InsideANewLargeFrame", SIGSEGV, SEGV_MAPERR, 60 * 1024, true},
    {"FarBelow", SIGSEGV, SEGV_MAPERR, -(64 * 1024 + 1), false},
    {"NullPointer", SIGSEGV, SEGV_MAPERR, -0x7ffd00100000, false},
    {"SentByAProcess", SIGSEGV, SI_USER, -8, false},
    {"NotASegmentationFault", SIGBUS, BUS_ADRERR, -8, false},
};

INSTANTIATE_TEST_SUITE_P(Faults, StackOverflowTest, ::testing::ValuesIn(kOverflows),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) { return info.param.name; });

// ---- Report buffer ----

TEST(ReportBufferTest, AReportThatFillsTheBufferExactlyIsKept)
{
    crash::ReportBuffer buffer;
    // clear() also resets the truncated flag, as the end of the next test checks.
    buffer.clear();
    const std::string line(98, 'x');
    // 99 lines of 98 bytes plus CR LF make 9900 bytes; the run of 'y' then fills up to kCapacity -
    // 1, which leaves the last byte for the terminating NUL.
    for (int i = 0; i < 99; ++i) {
        buffer.append(line);
        buffer.append("\r\n");
    }
    buffer.append(std::string(crash::ReportBuffer::kCapacity - 1 - buffer.size(), 'y'));
    // Reaching exactly kCapacity - 1 is not truncation, because nothing was dropped.
    EXPECT_FALSE(buffer.truncated());
    EXPECT_EQ(buffer.size(), crash::ReportBuffer::kCapacity - 1);
    // strlen equal to size shows the text is NUL-terminated right after the last byte written.
    EXPECT_EQ(std::strlen(buffer.text()), buffer.size());
}

TEST(ReportBufferTest, ALongerReportKeepsWholeLinesAndEndsWithTheMark)
{
    crash::ReportBuffer buffer;
    buffer.clear();
    // Each line is "line NNN " (9 bytes), 40 'z' and CR LF, 51 bytes in all; 400 of them make
    // 20400 bytes, so the report must be truncated.
    for (int i = 0; i < 400; ++i) {
        buffer.append("line ");
        // appendDecimal pads to three digits, so 7 becomes 007 and every line keeps the same
        // 51-byte length.
        buffer.appendDecimal(i, 3);
        buffer.append(" " + std::string(40, 'z') + "\r\n");
    }
    ASSERT_TRUE(buffer.truncated());
    const std::string text(buffer.text(), buffer.size());
    EXPECT_EQ(std::strlen(buffer.text()), buffer.size());
    // The truncated text stays below kCapacity, leaving room for the NUL.
    EXPECT_LT(text.size(), crash::ReportBuffer::kCapacity);
    const std::string mark(crash::ReportBuffer::kTruncatedMark);
    ASSERT_GT(text.size(), mark.size());
    EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
    // Every line before the mark is whole, numbered in order.
    const std::string kept = text.substr(0, text.size() - mark.size());
    const std::string oneLine = "line 000 " + std::string(40, 'z') + "\r\n";
    // A size that is a whole multiple of 51 shows that truncation dropped whole lines and never
    // cut one in the middle.
    ASSERT_EQ(kept.size() % oneLine.size(), 0u);
    const size_t count = kept.size() / oneLine.size();
    EXPECT_GT(count, 190u);
    char last[16];
    std::snprintf(last, sizeof(last), "line %03zu ", count - 1);
    EXPECT_EQ(kept.substr(kept.size() - oneLine.size(), 9), last);

    // Once truncated, further appends are dropped so the mark stays last; clear() then resets both
    // the text and the flag.
    buffer.append("more\r\n");
    EXPECT_EQ(std::string(buffer.text(), buffer.size()), text);
    buffer.clear();
    buffer.append("fresh\n");
    EXPECT_FALSE(buffer.truncated());
    EXPECT_STREQ(buffer.text(), "fresh\n");
}

// ---- Numbers and time, formatted in the handler without the C library's locale-aware functions ----

TEST(ReportNumbersTest, DecimalAndHexAsPrintfWouldWriteThem)
{
    const struct
    {
        // digits is a minimum width. 123456789 with 4 stays whole, 42 with 20 is zero-padded to 20
        // digits, and the extremes LLONG_MAX and LLONG_MIN must come out in full.
        long long value;
        int digits;
    } decimals[] = {{0, 1},  {7, 1},         {7, 2},         {-7, 3},        {2026, 4},
                    {31, 2}, {123456789, 4}, {LLONG_MAX, 1}, {LLONG_MIN, 1}, {42, 20}};
    for (const auto& c : decimals) {
        char out[32];
        char expected[32];
        // printf's width counts the minus sign and digits does not, hence digits + 1 for negative
        // values; -7 with 3 digits is "-007" both ways.
        std::snprintf(expected, sizeof(expected), "%0*lld", c.value < 0 ? c.digits + 1 : c.digits, c.value);
        // formatDecimal returns the count of characters it wrote, and the comparison is built from
        // that count rather than from a terminator.
        EXPECT_EQ(std::string(out, crash::formatDecimal(out, c.value, c.digits)), expected) << c.value;
    }
    const struct
    {
        // The same minimum-width rule applies with uppercase digits: 0xAB with width 1 stays "AB",
        // and ULLONG_MAX fills all 16 places.
        unsigned long long value;
        int digits;
    } hexes[] = {{0, 16}, {0xC0000005ull, 8}, {6, 8}, {0x33, 4}, {0x55B18A2837BAull, 16}, {ULLONG_MAX, 16}, {0xAB, 1}};
    for (const auto& c : hexes) {
        char out[32];
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%0*llX", c.digits, c.value);
        EXPECT_EQ(std::string(out, crash::formatHex(out, c.value, c.digits)), expected) << c.value;
    }
}

TEST(LocalClockTest, CalendarFieldsMatchTheCLibrary)
{
    // The moments span before and after the epoch, century years that are and are not leap years,
    // and year 9999, where an error in the day count would show.
    const time_t moments[] = {0,
                              -1,
                              951782400 /* 2000-02-29 */,
                              951868799,
                              1700000000,
                              4107542399 /* 2100-02-28 23:59:59 */,
                              4107542400,
                              -2208988800 /* 1900 */,
                              253402300799 /* 9999-12-31 23:59:59 */,
                              1798761599};
    // The offsets in seconds include a half-hour zone (19800 = 5 h 30 min) and the extremes of +14
    // h and -12 h, so a shift can cross a day, month or year.
    const long offsets[] = {0, 3600, -18000, 19800, 50400, -43200};
    for (const time_t moment : moments) {
        for (const long offset : offsets) {
            // gmtime of the shifted moment is the reference: civilTime must give the same fields
            // as adding the offset and reading the result as UTC.
            const time_t shifted = moment + offset;
            tm expected{};
            ASSERT_NE(::gmtime_r(&shifted, &expected), nullptr);
            const crash::CivilTime civil = crash::civilTime(moment, offset);
            EXPECT_EQ(civil.year, expected.tm_year + 1900) << moment << " " << offset;
            EXPECT_EQ(civil.month, expected.tm_mon + 1) << moment << " " << offset;
            EXPECT_EQ(civil.day, expected.tm_mday) << moment << " " << offset;
            EXPECT_EQ(civil.hour, expected.tm_hour) << moment << " " << offset;
            EXPECT_EQ(civil.minute, expected.tm_min) << moment << " " << offset;
            EXPECT_EQ(civil.second, expected.tm_sec) << moment << " " << offset;
        }
    }
}

// The handler's local time is the offset read beforehand; with the time zone of the test it is the C
// library's local time.
TEST(LocalClockTest, KeptOffsetGivesTheLocalTime)
{
    // TZ is saved here and put back at the end, so the zone the process had returns afterwards.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    // POSIX TZ strings: two with summer-time rules and one with a 30-minute part.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "IST-5:30"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        // The current time is checked alongside two fixed moments.
        for (const time_t moment : {time_t{1700000000}, time_t{1720000000}, ::time(nullptr)}) {
            // The offset is read once here, outside any handler; localCivilTime then only applies
            // the kept value.
            crash::refreshLocalTimeOffset(moment);
            tm expected{};
            ::localtime_r(&moment, &expected);
            const crash::CivilTime civil = crash::localCivilTime(moment);
            // The kept offset must equal the C library's tm_gmtoff for that moment, including any
            // summer-time hour.
            EXPECT_EQ(crash::localTimeOffset(), expected.tm_gmtoff) << zone;
            EXPECT_EQ(civil.hour, expected.tm_hour) << zone << " " << moment;
            EXPECT_EQ(civil.minute, expected.tm_min) << zone << " " << moment;
            EXPECT_EQ(civil.day, expected.tm_mday) << zone << " " << moment;
        }
    }
    if (previous != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    // Refreshes the kept offset so it matches the restored zone again for whatever runs next.
    crash::refreshLocalTimeOffset(::time(nullptr));
}

// ---- Fault location ----

struct SectionInfo
{
    std::string name;
    // Link-time address of the section from its header; it stays 0 when the section cannot be
    // read.
    uint64_t address = 0;
};

SectionInfo sectionInfo(const std::string& file, unsigned index)
{
    // The name comes from sectionName, and the address from a second libelf pass here; elf_version
    // must be called before elf_begin.
    SectionInfo info;
    info.name = sectionName(file, index);
    elf_version(EV_CURRENT);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    GElf_Shdr header;
    Elf_Scn* section = elf != nullptr ? elf_getscn(elf, index) : nullptr;
    if (section != nullptr && gelf_getshdr(section, &header) != nullptr) {
        info.address = header.sh_addr;
    }
    elf_end(elf);
    ::close(fd);
    return info;
}

// noinline gives this function a body of its own in the program's .text, with an address to look
// up.
__attribute__((noinline)) int codeInThisProgram(int x)
{
    return x * 3 + 1;
}

// The module, section and offset of code, checked against what the dynamic loader and libelf say.
void expectCodeLocation(const void* code)
{
    // dladdr is the reference: it gives the module file and the load base for the address.
    Dl_info loaded{};
    ASSERT_NE(::dladdr(code, &loaded), 0);
    const uint64_t address = reinterpret_cast<uint64_t>(code);
    const crash::FaultLocation location = crash::faultLocation(address);
    EXPECT_EQ(realPath(location.file), realPath(loaded.dli_fname));
    // The section index that faultLocation reports is looked up in the module file itself, and the
    // offset must count from the start of that .text, not from the module's base.
    const SectionInfo section = sectionInfo(location.file, location.section);
    EXPECT_EQ(section.name, ".text");
    // Both modules are position-independent and linked at 0, so the load base is the bias.
    EXPECT_EQ(location.offset, address - reinterpret_cast<uint64_t>(loaded.dli_fbase) - section.address);
}

TEST(FaultLocationTest, CodeOfTheProgram)
{
    expectCodeLocation(reinterpret_cast<const void*>(&codeInThisProgram));
    // For the program itself, the file must resolve to the executable the kernel started, the
    // target of /proc/self/exe.
    EXPECT_EQ(realPath(crash::faultLocation(reinterpret_cast<uint64_t>(&codeInThisProgram)).file),
              realPath("/proc/self/exe"));
}

TEST(FaultLocationTest, CodeOfALibrary)
{
    // elf_version lives in the libelf shared library, so this case covers a module other than the
    // executable.
    expectCodeLocation(reinterpret_cast<const void*>(&elf_version));
}

TEST(FaultLocationTest, NoMappingAtAll)
{
    // Nothing is mapped at 0x10, so no module or section applies: section 0, an empty file name,
    // and the raw address as offset.
    const crash::FaultLocation location = crash::faultLocation(0x10);
    EXPECT_EQ(location.section, 0u);
    EXPECT_EQ(location.offset, 0x10u);
    EXPECT_STREQ(location.file, "");
}

TEST(FaultLocationTest, AnonymousMemoryIsNamedAsTheKernelShowsIt)
{
    // Two pages mapped with no file behind them.
    const size_t size = 2 * static_cast<size_t>(::getpagesize());
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // Looked up while the mapping still exists; the offset counts from the mapping's start, so
    // memory + 100 gives 100, with section 0 and an empty file name.
    const crash::FaultLocation location = crash::faultLocation(reinterpret_cast<uint64_t>(memory) + 100);
    ::munmap(memory, size);
    EXPECT_EQ(location.section, 0u);
    EXPECT_EQ(location.offset, 100u);
    EXPECT_STREQ(location.file, "");
}

// ---- Report text of a live thread ----

// Builds a report of the calling thread as if it had failed here, while this frame is still live.
__attribute__((noinline)) std::string reportOfThisFrame(time_t when)
{
    // getcontext fills context with this frame's registers, so the report's instruction pointer
    // and stack start inside this function.
    ucontext_t context;
    ::getcontext(&context);
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    // si_addr is 0x10, yet the test below expects the fault address to equal RIP, so the head
    // takes the printed address from the context here.
    info.si_addr = reinterpret_cast<void*>(0x10);
    CrashContext crash;
    crash.signal = SIGSEGV;
    crash.info = &info;
    crash.context = &context;
    crash.thread = ::gettid();
    crash.time = when;

    // The head writes the local time through the kept offset, so the offset is refreshed for when
    // before appendReportHead.
    crash::refreshLocalTimeOffset(when);
    crash::ReportBuffer buffer;
    crash::appendReportHead(crash, buffer);
    // A session that is not ready records a failure, but the report is still built and returned.
    crash::SymbolSession symbols;
    EXPECT_TRUE(symbols.ready());
    // The walk fills caller-provided storage of 64 frames and is given that count.
    crash::StackFrame frames[64];
    crash::appendCallStack(crash, buffer, symbols, frames, 64);
    return std::string(buffer.text(), buffer.size());
}

TEST(CrashReportTextTest, DescribesTheFailingThread)
{
    // A fixed moment keeps the expected local time independent of when the test runs.
    const time_t when = 1700000000;
    const std::string text = reportOfThisFrame(when);
    std::string error;
    // parseReport checks the layout line by line; on failure, its message and the whole text are
    // printed.
    const std::optional<ParsedReport> report = parseReport(text, error);
    ASSERT_TRUE(report.has_value()) << error << "\n" << text;

    tm local{};
    ::localtime_r(&when, &local);
    EXPECT_EQ(report->hour, local.tm_hour);
    EXPECT_EQ(report->minute, local.tm_min);
    EXPECT_EQ(report->second, local.tm_sec);
    EXPECT_EQ(report->year, local.tm_year + 1900);
    EXPECT_EQ(report->month, local.tm_mon + 1);
    EXPECT_EQ(report->day, local.tm_mday);
    EXPECT_EQ(report->pid, ::getpid());
    EXPECT_EQ(report->tid, ::gettid());
    EXPECT_EQ(report->code, "C0000005");
    EXPECT_EQ(report->name, "ACCESS_VIOLATION");
    // The fault address equals RIP even though si_addr was 0x10.
    EXPECT_EQ(report->faultAddress, report->rip);
    // The file and section point to the executable's .text, where reportOfThisFrame lives.
    EXPECT_EQ(realPath(report->file), realPath("/proc/self/exe"));
    EXPECT_EQ(sectionName(report->file, report->section), ".text");
    EXPECT_FALSE(report->truncated);

    // The walk goes from the failing frame out through its callers, each named with file and line.
    ASSERT_TRUE(report->hasCallStack);
    ASSERT_GE(report->frames.size(), 2u) << text;
    // frames[0] is the noinline function itself and frames[1] its caller, the test body.
    EXPECT_NE(report->frames[0].find("reportOfThisFrame"), std::string::npos) << text;
    EXPECT_NE(report->frames[0].find("CrashReporterTest.cpp line "), std::string::npos) << text;
    EXPECT_NE(report->frames[1].find("DescribesTheFailingThread"), std::string::npos) << text;
}

// ---- Dump and report steps, run on a live thread ----

std::string gdbBacktrace(const std::string& program, const std::string& dump)
{
    // searchPath lets runToEnd find gdb through PATH.
    testsupport::SpawnOptions options;
    options.searchPath = true;
    // -nx skips gdb's init files, and debuginfod is turned off before anything loads, so neither
    // user setup nor a network lookup changes the output; bt 5 prints at most five frames of the
    // dump.
    const testsupport::ChildResult gdb = testsupport::runToEnd(
        {"gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-ex", "bt 5", program, dump}, options);
    // Both streams are joined so a search finds text whichever stream gdb wrote it to.
    return gdb.out + gdb.err;
}

// Writes the dump and the report of the calling thread as if it had failed here.
__attribute__((noinline)) time_t dumpThisFrame()
{
    // getcontext captures this frame, so the dump's failing thread has dumpThisFrame at its top.
    ucontext_t context;
    ::getcontext(&context);
    siginfo_t info{};
    info.si_signo = SIGFPE;
    info.si_code = FPE_INTDIV;
    CrashContext crash;
    crash.signal = SIGFPE;
    crash.info = &info;
    crash.context = &context;
    crash.thread = ::gettid();
    crash.time = ::time(nullptr);
    // For a thread that is still running, writeCrashDump is expected to return 1 and
    // writeCrashReport 0.
    EXPECT_EQ(writeCrashDump(crash), 1);
    EXPECT_EQ(writeCrashReport(crash), 0);
    // Returned so the test can rebuild the dump's file name from the same moment.
    return crash.time;
}

TEST(CrashStepsTest, DumpAndReportOfALiveThread)
{
    // The working folder is switched to a temporary one, so the relative log/error.log and dump/
    // paths land there.
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDir cwd(dir.path());
    // The reporter is active only for the call and is removed right after.
    installCrashReporter();
    const time_t when = dumpThisFrame();
    removeCrashReporter();

    // Exactly one report, the one from this run, must sit between the log's separators.
    const std::vector<std::string> reports = splitReports(testsupport::readFile(dir.file("log/error.log")));
    ASSERT_EQ(reports.size(), 1u);
    std::string error;
    const std::optional<ParsedReport> report = parseReport(reports[0], error);
    ASSERT_TRUE(report.has_value()) << error;
    // The SIGFPE/FPE_INTDIV context gives the integer-division code, as in kCodes.
    EXPECT_EQ(report->code, "C0000094");
    ASSERT_FALSE(report->frames.empty());
    EXPECT_NE(report->frames[0].find("dumpThisFrame"), std::string::npos);

    tm local{};
    ::localtime_r(&when, &local);
    char name[64];
    // The dump's name is the crash's local time to the second, in the form YYYYMMDDhhmmss.dmp.
    std::strftime(name, sizeof(name), "%Y%m%d%H%M%S.dmp", &local);
    const std::string dump = dir.file(std::string("dump/") + name);
    ASSERT_TRUE(testsupport::fileExists(dump));
    // gdb reads the dump as a core file of this executable; the signal line shows that the dump
    // records SIGFPE.
    const std::string backtrace = gdbBacktrace(realPath("/proc/self/exe"), dump);
    EXPECT_NE(backtrace.find("dumpThisFrame"), std::string::npos) << backtrace;
    EXPECT_NE(backtrace.find("Program terminated with signal SIGFPE"), std::string::npos) << backtrace;
}

TEST(SymbolSessionTest, AnAddressOutsideEveryModuleHasNoName)
{
    crash::SymbolSession symbols;
    ASSERT_TRUE(symbols.ready());
    crash::StackFrame frame;
    frame.pc = 0x10;
    frame.exact = true;
    // Each output starts with a value describe would not produce, so the checks prove that it
    // overwrote all three: function emptied, file set to null, line set to 0.
    char function[256] = "unchanged";
    const char* file = "unchanged";
    int line = -1;
    symbols.describe(frame, function, sizeof(function), file, line);
    EXPECT_STREQ(function, "");
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(line, 0);
}

// The module files the session keeps open are closed when a program is started: none passes to the helper
// or the updater.
TEST(SymbolSessionTest, ModuleFilesAreClosedOnExec)
{
    // The scan runs while the session is alive and holds its module files.
    crash::SymbolSession symbols;
    ASSERT_TRUE(symbols.ready());
    const std::string self = realPath("/proc/self/exe");
    int openModules = 0;
    // Descriptors 0 to 1023 are read through /proc/self/fd; readlink writes no NUL, so only its
    // first n bytes are compared.
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
        // Descriptors that are closed or point to another file are skipped.
        if (n <= 0 || std::string(target, static_cast<size_t>(n)) != self) {
            continue;
        }
        ++openModules;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " of " << self;
    }
    // With no match the loop would pass without checking anything, so at least one descriptor of
    // the executable is required.
    EXPECT_GT(openModules, 0) << "the session keeps no module file open: nothing to check";
}

// ---- Installation ----

const int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// Installed before the reporter, so a test can see whether removal puts the earlier handler back.
void previousHandler(int) {}
// Set as the terminate handler in SetUp; it aborts because a terminate handler must not return.
void previousTerminate()
{
    std::abort();
}

// Passing a null new action only reads the current one.
struct sigaction actionOf(int sig)
{
    struct sigaction action = {};
    ::sigaction(sig, nullptr, &action);
    return action;
}

class CrashReporterInstallTest : public ::testing::Test
{
protected:
    // Each fatal signal gets previousHandler, and the action it had is kept in m_saved; the
    // terminate handler and the alternate stack are recorded too.
    void SetUp() override
    {
        struct sigaction action = {};
        action.sa_handler = previousHandler;
        for (size_t i = 0; i < std::size(kFatal); ++i) {
            ::sigaction(kFatal[i], &action, &m_saved[i]);
        }
        m_savedTerminate = std::set_terminate(previousTerminate);
        ::sigaltstack(nullptr, &m_savedStack);
    }

    // Removal comes first, so the original actions restored afterwards have the last word.
    void TearDown() override
    {
        removeCrashReporter();
        for (size_t i = 0; i < std::size(kFatal); ++i) {
            ::sigaction(kFatal[i], &m_saved[i], nullptr);
        }
        std::set_terminate(m_savedTerminate);
    }

    // One slot per kFatal entry, in the same order.
    struct sigaction m_saved[6] = {};
    std::terminate_handler m_savedTerminate = nullptr;
    // Compared against after removal; TearDown does not restore it.
    stack_t m_savedStack{};
};

TEST_F(CrashReporterInstallTest, InstallsOnceAndRemovalPutsEverythingBack)
{
    installCrashReporter();
    CrashReporter* reporter = CrashReporter::current();
    ASSERT_NE(reporter, nullptr);
    // By default the report writer is writeCrashReport and the dump type is kDumpWithFullMemory.
    EXPECT_EQ(reporter->reportWriter(), &writeCrashReport);
    EXPECT_EQ(reporter->dumpType(), kDumpWithFullMemory);
    const struct sigaction crashAction = actionOf(SIGSEGV);
    // SA_SIGINFO hands the handler the siginfo and context; SA_ONSTACK runs it on the alternate
    // stack, which a stack overflow needs.
    EXPECT_NE(crashAction.sa_flags & SA_SIGINFO, 0);
    EXPECT_NE(crashAction.sa_flags & SA_ONSTACK, 0);
    // All six fatal signals share one handler, and none of them keeps previousHandler.
    for (const int sig : kFatal) {
        EXPECT_EQ(actionOf(sig).sa_sigaction, crashAction.sa_sigaction) << sig;
        EXPECT_NE(actionOf(sig).sa_handler, &previousHandler) << sig;
    }
    EXPECT_EQ(std::get_terminate(), &failureHandler);
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    // An alternate stack of kSize bytes is enabled for the installing thread.
    EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
    EXPECT_EQ(stack.ss_size, crash::AltStack::kSize);

    // A second install, even with other arguments, keeps the existing reporter and its writer.
    installCrashReporter(nullptr, 0);
    EXPECT_EQ(CrashReporter::current(), reporter);
    EXPECT_EQ(CrashReporter::current()->reportWriter(), &writeCrashReport);

    // Removal puts back the earlier handlers, terminate handler and alternate stack; afterwards
    // recheck finds nothing to restore.
    removeCrashReporter();
    EXPECT_EQ(CrashReporter::current(), nullptr);
    for (const int sig : kFatal) {
        EXPECT_EQ(actionOf(sig).sa_handler, &previousHandler) << sig;
    }
    EXPECT_EQ(std::get_terminate(), &previousTerminate);
    ::sigaltstack(nullptr, &stack);
    EXPECT_EQ(stack.ss_flags, m_savedStack.ss_flags);
    EXPECT_EQ(stack.ss_sp, m_savedStack.ss_sp);
    EXPECT_EQ(stack.ss_size, m_savedStack.ss_size);
    EXPECT_FALSE(recheckCrashReporter());
}

TEST_F(CrashReporterInstallTest, RecheckPutsBackWhatOtherCodeReplaced)
{
    installCrashReporter();
    const struct sigaction crashAction = actionOf(SIGSEGV);
    // Right after installing, nothing needs restoring, so recheck returns false.
    EXPECT_FALSE(recheckCrashReporter());

    // Other code replaces SIGBUS with the default action, SIGABRT with another handler, and the
    // terminate handler.
    struct sigaction other = {};
    other.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &other, nullptr);
    other.sa_handler = previousHandler;
    ::sigaction(SIGABRT, &other, nullptr);
    std::set_terminate(previousTerminate);

    // recheck returns true when it put something back; the restored SIGABRT action has SA_ONSTACK
    // again, and a second call finds nothing to restore.
    EXPECT_TRUE(recheckCrashReporter());
    EXPECT_EQ(actionOf(SIGBUS).sa_sigaction, crashAction.sa_sigaction);
    EXPECT_EQ(actionOf(SIGABRT).sa_sigaction, crashAction.sa_sigaction);
    EXPECT_NE(actionOf(SIGABRT).sa_flags & SA_ONSTACK, 0);
    EXPECT_EQ(std::get_terminate(), &failureHandler);
    EXPECT_FALSE(recheckCrashReporter());
}

TEST(CrashReporterThreadTest, AWorkerThreadGetsAnAlternateStackOfItsOwn)
{
    stack_t before{};
    stack_t prepared{};
    stack_t again{};
    // The lambda captures by reference; join below completes before the stacks are read.
    std::thread worker([&] {
        ::sigaltstack(nullptr, &before);
        // Gives the worker an alternate stack of its own, distinct from what it had before.
        prepareCrashReporterThread();
        ::sigaltstack(nullptr, &prepared);
        // A second call keeps the stack already set rather than replacing it.
        prepareCrashReporterThread();
        ::sigaltstack(nullptr, &again);
    });
    worker.join();
    EXPECT_EQ(prepared.ss_flags & SS_DISABLE, 0);
    EXPECT_EQ(prepared.ss_size, crash::AltStack::kSize);
    EXPECT_NE(prepared.ss_sp, before.ss_sp);
    EXPECT_EQ(again.ss_sp, prepared.ss_sp);

    // The calling thread keeps its own.
    stack_t mine{};
    ::sigaltstack(nullptr, &mine);
    // The main thread's alternate stack is not the worker's.
    EXPECT_NE(mine.ss_sp, prepared.ss_sp);
}

} // namespace
