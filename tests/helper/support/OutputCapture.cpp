/*
 * Sends standard output and standard error into one temporary file for as long as the capture
 * lives. The destructor reads the file, restores both streams, deletes the file and writes the
 * captured text to the real standard output.
 */
#include "OutputCapture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "TempDir.h"

namespace testsupport {

OutputCapture::OutputCapture()
{
    const char* base = std::getenv("TMPDIR");
    // Uses TMPDIR when it is set and not empty, and /tmp otherwise.
    std::string strPattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zqoutput-XXXXXX";
    m_fdFile = ::mkstemp(strPattern.data());
    if (m_fdFile < 0) {
        throw std::runtime_error("mkstemp failed for " + strPattern);
    }
    m_strPath = strPattern;
    // Flushing first keeps output buffered before the capture out of the file.
    std::fflush(stdout);
    std::fflush(stderr);
    m_fdSavedOut = ::dup(STDOUT_FILENO);
    m_fdSavedErr = ::dup(STDERR_FILENO);
    ::dup2(m_fdFile, STDOUT_FILENO);
    ::dup2(m_fdFile, STDERR_FILENO);
}

OutputCapture::~OutputCapture()
{
    // Reads the file while the redirection is still in place; the read flushes pending output into
    // it first.
    const std::string strCaptured = text();
    ::dup2(m_fdSavedOut, STDOUT_FILENO);
    ::dup2(m_fdSavedErr, STDERR_FILENO);
    ::close(m_fdSavedOut);
    ::close(m_fdSavedErr);
    ::close(m_fdFile);
    ::unlink(m_strPath.c_str());
    // Nothing is lost: test failures reported meanwhile and the log lines appear now, in order.
    std::fwrite(strCaptured.data(), 1, strCaptured.size(), stdout);
    std::fflush(stdout);
}

std::string OutputCapture::text() const
{
    std::fflush(stdout);
    std::fflush(stderr);
    return readFile(m_strPath);
}

} // namespace testsupport
