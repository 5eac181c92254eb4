/*
 * Runs test subjects in child processes and catches standard error in-process. runProgram passes
 * the folder and extra environment to testsupport::runToEnd and copies its result. runForked runs
 * a function in a forked copy with standard error in a temporary file. StderrCapture redirects
 * descriptor 2 to a temporary file until text() or its destructor restores it.
 */
#include "ProcessCapture.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"

namespace generaltest {

namespace {

int waitFor(pid_t pid)
{
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return testsupport::exitStatusOf(waitStatus);
}

} // namespace

ChildResult runProgram(const std::vector<std::string>& args, const std::string& workDir,
                       const std::vector<std::string>& extraEnv)
{
    testsupport::SpawnOptions options;
    options.folder = workDir;
    options.extraEnv = extraEnv;
    testsupport::ChildResult run = testsupport::runToEnd(args, options);
    ChildResult result;
    // A run whose status is empty reports -1 here.
    result.status = run.status.value_or(-1);
    result.out = std::move(run.out);
    result.err = std::move(run.err);
    return result;
}

ChildResult runForked(const std::function<int()>& body)
{
    testsupport::TempDir streams;
    const std::string errFile = streams.file("stderr");
    // Flushing all stdio streams before fork stops buffered text from being written by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        // The body's return value becomes the child's exit status, which keeps only its low eight
        // bits.
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);
    }
    ChildResult result;
    result.status = waitFor(pid);
    result.err = testsupport::readFile(errFile);
    return result;
}

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    m_nSavedFd = ::dup(2);
    const int fd = ::open(m_dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    restore();
}

std::string StderrCapture::text()
{
    // Only the first call reads the file; it also ends the capture, and later calls return the
    // cached text.
    if (m_nSavedFd >= 0) {
        restore();
        m_strText = testsupport::readFile(m_dir.file("stderr"));
    }
    return m_strText;
}

void StderrCapture::restore()
{
    if (m_nSavedFd < 0) {
        return;
    }
    std::fflush(stderr);
    ::dup2(m_nSavedFd, 2);
    ::close(m_nSavedFd);
    m_nSavedFd = -1;
}

} // namespace generaltest
