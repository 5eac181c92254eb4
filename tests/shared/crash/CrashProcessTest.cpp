// Real crashes: crash_target fails on purpose in a temporary working folder, and the dump and the report
// it leaves are checked, the dump with gdb.
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "NamedProcess.h"
#include "ReportPattern.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

using Target = std::unique_ptr<testsupport::ChildProcess>;

struct Ended
{
    pid_t pid = 0;
    int status = 0; // the wait status
    std::string errorOutput;
};

// crash_target started in folder; its standard error is read through a pipe, or dropped.
Target startTarget(const std::string& folder, const std::string& mode, const std::vector<std::string>& extraEnv = {},
                   testsupport::Redirect errorOutput = testsupport::Redirect::pipe())
{
    testsupport::SpawnOptions options;
    options.folder = folder;
    options.extraEnv = extraEnv;
    options.err = errorOutput;
    return std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{CRASH_TARGET, mode}, options);
}

Ended waitForEnd(testsupport::ChildProcess& child)
{
    Ended ended;
    ended.pid = child.pid();
    ended.errorOutput = child.readStderr();
    child.waitOrKill();
    ended.status = child.waitStatus();
    return ended;
}

Ended runTarget(const std::string& folder, const std::string& mode)
{
    return waitForEnd(*startTarget(folder, mode));
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string dumpNameOf(const ParsedReport& r)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%04d%02d%02d%02d%02d%02d.dmp", r.year, r.month, r.day, r.hour, r.minute,
                  r.second);
    return name;
}

std::string gdbBacktrace(const std::string& dump)
{
    testsupport::SpawnOptions options;
    options.searchPath = true;
    const testsupport::ChildResult gdb = testsupport::runToEnd(
        {"gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-ex", "bt 30", CRASH_TARGET, dump}, options);
    return gdb.out + gdb.err;
}

// The line of CrashTarget.cpp that carries "// site: <marker>".
int siteLine(const std::string& marker)
{
    std::ifstream source(CRASH_TARGET_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (line.find("// site: " + marker) != std::string::npos) {
            return number;
        }
    }
    return -1;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

ParsedReport onlyReport(const std::string& folder)
{
    const std::vector<std::string> reports = splitReports(testsupport::readFile(folder + "/log/error.log"));
    EXPECT_EQ(reports.size(), 1u);
    std::string error;
    const std::optional<ParsedReport> parsed = reports.empty() ? std::nullopt : parseReport(reports[0], error);
    if (!parsed) {
        ADD_FAILURE() << "report layout: " << error << "\n" << (reports.empty() ? "" : reports[0]);
        return {};
    }
    return *parsed;
}

struct CrashCase
{
    const char* name;
    const char* mode;
    int signal;
    const char* code;
    const char* exception;
    const char* function;
    const char* site; // marker of the source line the function's frame names; "" for any line
    bool bOnMainThread;
    bool bFaultInProgram;    // the failing instruction is the program's own, not the C library's
    const char* errorOutput; // what the C++ run time prints before the reporter takes over
};

void PrintTo(const CrashCase& c, std::ostream* out)
{
    *out << c.name;
}

class CrashProcessTest : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(CrashProcessTest, LeavesADumpGdbOpensAndAReport)
{
    const CrashCase& c = GetParam();
    TempDir dir;
    const Ended ended = runTarget(dir.path(), c.mode);

    ASSERT_TRUE(WIFSIGNALED(ended.status)) << "status " << ended.status << ": " << ended.errorOutput;
    EXPECT_EQ(WTERMSIG(ended.status), c.signal);
    EXPECT_EQ(ended.errorOutput, c.errorOutput);

    const ParsedReport report = onlyReport(dir.path());
    EXPECT_EQ(report.pid, ended.pid);
    EXPECT_EQ(report.tid == ended.pid, c.bOnMainThread);
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.name, c.exception);
    EXPECT_EQ(report.faultAddress, report.rip);
    EXPECT_EQ(sectionName(report.file, report.section), ".text") << report.file << " section " << report.section;
    if (c.bFaultInProgram) {
        EXPECT_EQ(report.file, realPath(CRASH_TARGET));
    }
    ASSERT_TRUE(report.hasCallStack);
    const std::string where =
        std::string("CrashTarget.cpp line ") + (*c.site != '\0' ? std::to_string(siteLine(c.site)) : "");
    const bool bNamed = std::any_of(report.frames.begin(), report.frames.end(), [&](const std::string& frame) {
        return frame.find(c.function) != std::string::npos && frame.find(where) != std::string::npos;
    });
    EXPECT_TRUE(bNamed) << "no frame names " << c.function << " at " << where << " in\n"
                        << testsupport::readFile(dir.file("log/error.log"));

    const std::vector<std::string> dumps = filesIn(dir.file("dump"));
    ASSERT_EQ(dumps, std::vector<std::string>{dumpNameOf(report)});
    const std::string backtrace = gdbBacktrace(dir.file("dump/" + dumps[0]));
    EXPECT_NE(backtrace.find(std::string("Program terminated with signal SIG") + sigabbrev_np(c.signal)),
              std::string::npos)
        << backtrace;
    EXPECT_NE(backtrace.find("#0 "), std::string::npos) << backtrace;
    EXPECT_NE(backtrace.find(c.function), std::string::npos) << backtrace;
}

const CrashCase kCrashes[] = {
    {"NullPointer", "null-pointer", SIGSEGV, "C0000005", "ACCESS_VIOLATION", "crashNullPointer", "null-pointer", true,
     true, ""},
    {"StackOverflow", "stack-overflow", SIGSEGV, "C00000FD", "STACK_OVERFLOW", "crashStackOverflow", "", true, true,
     ""},
    {"StackOverflowOnAThread", "thread-stack-overflow", SIGSEGV, "C00000FD", "STACK_OVERFLOW", "crashStackOverflow", "",
     false, true, ""},
    {"TwoThreadsAtOnce", "two-threads", SIGSEGV, "C0000005", "ACCESS_VIOLATION", "crashNullPointer", "null-pointer",
     false, true, ""},
    {"Abort", "abort", SIGABRT, "00000006", "SIGABRT", "crashAbort", "abort", true, false, ""},
    {"Terminate", "terminate", SIGSEGV, "C0000005", "ACCESS_VIOLATION", "crashTerminate", "terminate", true, false, ""},
    {"PureVirtualCall", "pure-virtual", SIGSEGV, "C0000005", "ACCESS_VIOLATION", "crashPureVirtual", "pure-virtual",
     true, false, "pure virtual method called\n"},
    {"IntegerDivisionByZero", "divide-by-zero", SIGFPE, "C0000094", "INT_DIVIDE_BY_ZERO", "crashDivideByZero",
     "divide-by-zero", true, true, ""},
};

INSTANTIATE_TEST_SUITE_P(Crashes, CrashProcessTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// Two processes crashing in the same second share the dump's name: the later dump replaces the earlier
// one whole, and the log keeps both reports. Crashes that straddle a second are tried again.
TEST(CrashFolders, TwoCrashesInOneSecondKeepBothReportsAndOneDump)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        TempDir dir;
        const Target first = startTarget(dir.path(), "null-pointer");
        const Target second = startTarget(dir.path(), "null-pointer");
        const Ended ends[] = {waitForEnd(*first), waitForEnd(*second)};
        for (const Ended& ended : ends) {
            ASSERT_TRUE(WIFSIGNALED(ended.status));
        }

        const std::vector<std::string> reports = splitReports(testsupport::readFile(dir.file("log/error.log")));
        ASSERT_EQ(reports.size(), 2u);
        std::vector<ParsedReport> parsed;
        for (const std::string& text : reports) {
            std::string error;
            const std::optional<ParsedReport> r = parseReport(text, error);
            ASSERT_TRUE(r.has_value()) << error;
            parsed.push_back(*r);
        }
        EXPECT_NE(parsed[0].pid, parsed[1].pid);
        if (dumpNameOf(parsed[0]) != dumpNameOf(parsed[1])) {
            continue;
        }
        const std::vector<std::string> dumps = filesIn(dir.file("dump"));
        ASSERT_EQ(dumps, std::vector<std::string>{dumpNameOf(parsed[0])});
        EXPECT_NE(gdbBacktrace(dir.file("dump/" + dumps[0])).find("crashNullPointer"), std::string::npos);
        return;
    }
    FAIL() << "no two crashes fell into the same second";
}

// A file named dump where the folder belongs: no dump, but the report is written all the same.
TEST(CrashFolders, BlockedDumpFolderStillGivesTheReport)
{
    TempDir dir;
    testsupport::writeFile(dir.file("dump"), "in the way");
    const Ended ended = runTarget(dir.path(), "null-pointer");

    ASSERT_TRUE(WIFSIGNALED(ended.status));
    EXPECT_EQ(WTERMSIG(ended.status), SIGSEGV);
    EXPECT_EQ(onlyReport(dir.path()).code, "C0000005");
    EXPECT_EQ(testsupport::readFile(dir.file("dump")), "in the way");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"dump", "log"}));
}

// The main thread aborts while another thread holds the allocator's lock (without the thread cache every
// allocation takes it): the walk of the call stack waits for ever. The head of the report is in the log all
// the same, with a line saying the call stack was cut short, the dump is written, and the reporter's own
// timeout (1 s here) ends the process by its signal.
TEST(CrashHang, HeadIsWrittenWhenTheCallStackWalkHangs)
{
    TempDir dir;
    const Target child = startTarget(dir.path(), "abort-with-allocator-locked",
                                     {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}, testsupport::Redirect::null());
    // A hang guard only: the process normally ends about 1 s after the abort.
    const bool bEnded = child->waitOrKill(60000).has_value();
    const int status = child->waitStatus();
    ASSERT_TRUE(bEnded) << "the crashed process did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    const ParsedReport report = onlyReport(dir.path());
    EXPECT_EQ(report.pid, child->pid());
    EXPECT_EQ(report.tid, child->pid());
    EXPECT_EQ(report.code, "00000006");
    EXPECT_EQ(report.name, "SIGABRT");
    EXPECT_TRUE(report.hasCallStack);
    EXPECT_TRUE(report.frames.empty());
    EXPECT_EQ(report.cutShort, "[call stack cut short: the walk did not end within 1 s]\r");
    EXPECT_EQ(filesIn(dir.file("dump")), std::vector<std::string>{dumpNameOf(report)});
}

// A file named log where the folder belongs: the report goes to standard error instead, the dump is
// written as usual.
TEST(CrashFolders, BlockedLogFolderSendsTheReportToStandardError)
{
    TempDir dir;
    testsupport::writeFile(dir.file("log"), "in the way");
    const Ended ended = runTarget(dir.path(), "null-pointer");

    ASSERT_TRUE(WIFSIGNALED(ended.status));
    EXPECT_EQ(testsupport::readFile(dir.file("log")), "in the way");
    const std::vector<std::string> reports = splitReports(ended.errorOutput);
    ASSERT_EQ(reports.size(), 1u) << ended.errorOutput;
    std::string error;
    const std::optional<ParsedReport> report = parseReport(reports[0], error);
    ASSERT_TRUE(report.has_value()) << error;
    EXPECT_EQ(report->pid, ended.pid);
    EXPECT_EQ(filesIn(dir.file("dump")), std::vector<std::string>{dumpNameOf(*report)});
}

} // namespace
