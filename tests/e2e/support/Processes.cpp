/*
 * Finds processes by scanning /proc. Each numeric entry's stat file gives the process's name and
 * state, and its cwd link gives its working folder. processesIn combines the two checks, programOf
 * reads the exe link, and endProcessesIn kills by name and then polls processesIn until none are
 * left.
 */
#include "Processes.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

#include "NamedProcess.h"
#include "TempDir.h"

namespace e2e {

namespace {

std::string readLink(const std::string& path)
{
    char buffer[4096];
    // readlink does not add a terminating zero, so its length is used. A failure such as a process
    // that has ended gives -1 and so "". A target longer than the buffer is cut short.
    const ssize_t nLength = ::readlink(path.c_str(), buffer, sizeof(buffer));
    return nLength > 0 ? std::string(buffer, static_cast<size_t>(nLength)) : std::string();
}

// The name and state fields of /proc/<pid>/stat: "<pid> (<name>) <state> ...".
bool liveProcessNamed(const std::string& pidText, const std::string& name)
{
    std::ifstream stat("/proc/" + pidText + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name lies between the first '(' and the last ')', because the name itself may contain
    // parentheses. The state is two characters after ')', so "42 (loader) S 1 …" gives "loader"
    // and 'S'.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    // A stat file that cannot be read leaves line empty, so the process does not count.
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) {
        return false;
    }
    return line.substr(open + 1, close - open - 1) == name && line[close + 2] != 'Z';
}

} // namespace

std::vector<pid_t> processesIn(const std::string& name, const std::string& folder)
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pidText = entry->d_name;
        // Entries that are not all digits, such as "self", are not processes.
        if (pidText.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (liveProcessNamed(pidText, name) && readLink("/proc/" + pidText + "/cwd") == folder) {
            pids.push_back(static_cast<pid_t>(std::stol(pidText)));
        }
    }
    ::closedir(proc);
    // readdir returns entries in no set order, and sorting is what gives the ascending pid order.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string programOf(pid_t pid)
{
    return readLink("/proc/" + std::to_string(pid) + "/exe");
}

void endProcessesIn(const std::string& folder)
{
    for (const char* name : {"updater", "loader", "quorrel"}) {
        for (pid_t pid : processesIn(name, folder)) {
            ::kill(pid, SIGKILL);
        }
    }
    // The result is not checked: after 5 s the function returns even if some process remains.
    testsupport::waitFor(
        [&] {
            return processesIn("updater", folder).empty() && processesIn("loader", folder).empty() &&
                   processesIn("quorrel", folder).empty();
        },
        5000);
}

} // namespace e2e
