#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct CommandResult
{
    int status = -1; // the exit status, or 128 + the signal that ended the program; -1: did not start or hung
    std::string out; // standard output
};

enum class ErrorOutput
{
    Shown,  // on this process's standard error, so a failing tool explains itself in the test's output
    Dropped // for a tool whose complaints are expected (a window that closed while it was looked at)
};

// Runs a program (argv[0] is looked up on the PATH) and waits for it, under the tests' hang guard.
CommandResult runCommand(const std::vector<std::string>& argv, ErrorOutput errors = ErrorOutput::Shown);

// Starts a program in a folder with standard input on /dev/null and both output streams appended to
// outputFile. The caller reaps it.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& outputFile);

} // namespace e2e
