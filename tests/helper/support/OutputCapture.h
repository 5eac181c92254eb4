#pragma once

#include <string>

namespace testsupport {

// Sends this process's standard output and standard error into a temporary file while it lives, so a
// test can read the log lines the code under test wrote (check lines, debug lines, error lines). Both
// streams are restored on destruction, and what was captured is then written to standard output, so
// that failure messages reported meanwhile are not lost. One capture at a time.
class OutputCapture
{
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Everything written to either stream since the capture began.
    std::string text() const;

private:
    std::string m_strPath;
    int m_fdFile = -1;
    int m_fdSavedOut = -1;
    int m_fdSavedErr = -1;
};

} // namespace testsupport
