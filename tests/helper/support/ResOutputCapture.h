#pragma once

#include <string>

namespace restest {

// Sends everything the process writes to one of its standard streams (fd 1 or 2) into a file for the
// lifetime of the object, so that a test can read the log lines the service wrote there. On destruction
// the captured text is passed on to the stream.
class ResOutputCapture
{
public:
    explicit ResOutputCapture(int fd);
    ~ResOutputCapture();
    ResOutputCapture(const ResOutputCapture&) = delete;
    ResOutputCapture& operator=(const ResOutputCapture&) = delete;

    // Everything written so far.
    std::string text() const;
    // True when some written line contains the text.
    bool contains(const std::string& part) const;
    // True when some written line ends with the text (after the time and tag the logger puts first).
    bool hasLineEndingWith(const std::string& tail) const;

private:
    int m_fd;
    int m_nSaved = -1;
    std::string m_strPath;
};

} // namespace restest
