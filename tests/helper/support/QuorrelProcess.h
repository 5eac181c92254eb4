#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// The built quorrel started in an installation folder (its working folder), standard input on /dev/null
// and both output streams appended to one file. Killed on destruction at the latest.
class QuorrelProcess
{
public:
    QuorrelProcess(const std::string& folder, const std::string& outputFile);
    ~QuorrelProcess();
    QuorrelProcess(const QuorrelProcess&) = delete;
    QuorrelProcess& operator=(const QuorrelProcess&) = delete;

    // Ends the process at once (SIGKILL) unless it has ended already.
    void kill();
    // The wait status once the process ended within timeoutMs.
    std::optional<int> waitForExit(int timeoutMs);
    // Everything the process wrote so far.
    std::string output() const;

private:
    std::string m_strOutput;
    pid_t m_pid = 0;
    std::optional<int> m_optStatus;
};
