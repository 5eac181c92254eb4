/*
 * Reads per-process counters from /proc for benchmark figures, plus the calling thread's own CPU
 * clock. The functions share no state and read afresh on every call. cpuSeconds and
 * peakResidentBytes throw std::runtime_error when the process's file holds no usable line, and
 * runSeconds throws through std::filesystem when the task folder cannot be listed.
 */
#include "ProcessStats.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {

double ProcessStats::cpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string strLine;
    if (!std::getline(file, strLine)) {
        throw std::runtime_error("process " + std::to_string(pid) + " is gone");
    }
    // The name in parentheses may hold spaces; the fields after it are plain. utime and stime are fields
    // 14 and 15, that is the 12th and 13th after the name.
    std::istringstream fields(strLine.substr(strLine.rfind(')') + 2));
    std::string strField;
    unsigned long long nUser = 0;
    unsigned long long nSystem = 0;
    // Field 3, the state, is the first word after the name, so i carries each field's /proc
    // number, and the loop stops after stime or at the end of the line.
    for (int i = 3; i <= 15 && fields >> strField; ++i) {
        if (i == 14) {
            nUser = std::stoull(strField);
        } else if (i == 15) {
            nSystem = std::stoull(strField);
        }
    }
    // Ticks to seconds: 250 user plus 50 system ticks at 100 ticks per second give 3.0.
    return static_cast<double>(nUser + nSystem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ProcessStats::runSeconds(pid_t pid)
{
    unsigned long long nNanoseconds = 0;
    const std::string strTasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(strTasks)) {
        std::ifstream file(entry.path() / "schedstat");
        unsigned long long nRun = 0;
        // The first number in schedstat is the thread's time on the CPU in nanoseconds; a thread
        // that ends between listing and reading simply adds nothing.
        if (file >> nRun) {
            nNanoseconds += nRun;
        }
    }
    return static_cast<double>(nNanoseconds) / 1e9;
}

uint64_t ProcessStats::peakResidentBytes(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.rfind("VmHWM:", 0) == 0) {
            return std::stoull(strLine.substr(6)) * 1024; // given in kB
        }
    }
    throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

double ProcessStats::threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace bench
