#include "HangReport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string firstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Where each thread of a process waits, from /proc: its state and kernel wait channel, and the kernel stack
// where it may be read.
std::string whereItWaits(pid_t pid)
{
    std::ostringstream out;
    const std::string base = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : fs::directory_iterator(base + "/task", error)) {
        const std::string dir = task.path().string();
        out << "\n  thread " << task.path().filename().string() << ": " << firstLineOf(dir + "/stat") << "\n    wchan "
            << firstLineOf(dir + "/wchan");
        std::ifstream stack(dir + "/stack");
        for (std::string line; std::getline(stack, line);) {
            out << "\n    " << line;
        }
    }
    return out.str();
}

// The pipes a process holds open, as "fd -> pipe:[inode]" lines.
std::string pipesOf(pid_t pid)
{
    std::string pipes;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("pipe:", 0) == 0) {
            pipes += "\n    fd " + fd.path().filename().string() + " -> " + target;
        }
    }
    return pipes;
}

// gdb's stacks of every thread of a process; slow, so taken after /proc has been read for all.
std::string gdbStacks(const std::string& id)
{
    std::string stacks = "\n process " + id + ", gdb:";
    const std::string command =
        "gdb -p " + id + " -batch -ex 'thread apply all bt' 2>&1 | grep -v '^\\[New LWP' | tail -25";
    if (FILE* gdb = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), gdb) != nullptr) {
            stacks += std::string("\n    ") + line;
        }
        ::pclose(gdb);
    }
    return stacks;
}

// Every other process this test can see (the program's own children included, whatever they are called):
// where each waits and the pipes it holds, then the stacks of those still running under imageName.
std::string everyOtherProcess(const std::string& imageName)
{
    std::string report;
    std::vector<std::string> named;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos || std::stoi(id) == ::getpid()) {
            continue;
        }
        const pid_t pid = std::stoi(id);
        const std::string name = firstLineOf("/proc/" + id + "/comm");
        report += "\n process " + id + " (" + name + "), in system call " + firstLineOf("/proc/" + id + "/syscall") +
                  pipesOf(pid) + whereItWaits(pid);
        if (name == imageName) {
            named.push_back(id);
        }
    }
    for (const std::string& id : named) {
        report += gdbStacks(id);
    }
    return report;
}

} // namespace

std::string hangReport(pid_t pid, const std::string& imageName)
{
    // One step after the other: the program first, as it is when its guard ran out.
    std::string report = "where it waits:" + whereItWaits(pid);
    report += pipesOf(pid);
    report += "\nthe other processes:" + everyOtherProcess(imageName);
    return report;
}

} // namespace testsupport
