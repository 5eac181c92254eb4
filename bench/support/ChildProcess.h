#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// A program started by a benchmark. Killed and reaped on destruction if it still runs.
class ChildProcess
{
public:
    // Starts vecArgs[0] (a path) with the other arguments, in strWorkDir, standard input from /dev/null and
    // standard output and error into strOutputFile (/dev/null when empty). Throws when it cannot start.
    ChildProcess(const std::vector<std::string>& vecArgs, const std::string& strWorkDir,
                 const std::string& strOutputFile = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int nSignal);
    // The exit status once the program ended within nTimeoutMs (128 + the signal when a signal ended it);
    // nothing when it still runs.
    std::optional<int> waitExit(int nTimeoutMs);

private:
    pid_t m_pid = 0;
    std::optional<int> m_optStatus;
};

} // namespace bench
