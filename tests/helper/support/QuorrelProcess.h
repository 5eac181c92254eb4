#pragma once

#include <optional>
#include <string>

#include "ChildProcess.h"

// The built quorrel started in an installation folder (its working folder), standard input on /dev/null
// and both output streams appended to one file. Killed on destruction at the latest.
class QuorrelProcess
{
public:
    QuorrelProcess(const std::string& folder, const std::string& outputFile);

    // Ends the process at once (SIGKILL) unless it has ended already.
    void kill() { m_process.kill(); }
    // The exit status (128 + the signal when a signal ended it) once the process ended within timeoutMs.
    std::optional<int> waitForExit(int timeoutMs) { return m_process.waitExit(timeoutMs); }
    // Everything the process wrote so far.
    std::string output() const;

private:
    std::string m_strOutput;
    testsupport::ChildProcess m_process;
};
