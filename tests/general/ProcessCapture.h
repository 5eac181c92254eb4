#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"

namespace generaltest {

// What a finished child process left: its exit status (128 + signal number when a signal ended it)
// and everything it wrote to its standard output and standard error.
struct ChildResult
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program with args (argv[0] is the program) in workDir as a real child process and waits for
// its end (status -1 when the hang guard had to kill it). Its standard streams go to files, so any amount
// of output is fine. extraEnv entries ("NAME=value") are added to this process's environment.
ChildResult runProgram(const std::vector<std::string>& args, const std::string& workDir,
                       const std::vector<std::string>& extraEnv = {});

// Runs body in a forked copy of this process and waits for it; the copy's exit status is body's
// result. The copy's standard error is captured.
ChildResult runForked(const std::function<int()>& body);

// Captures what this process writes to standard error between construction and text().
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture (once) and gives everything written since construction.
    std::string text();

private:
    void restore();

    testsupport::TempDir m_dir;
    int m_nSavedFd = -1;
    std::string m_strText;
};

} // namespace generaltest
