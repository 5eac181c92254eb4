/*
 * Runs test subjects as child processes and catches standard error inside the test's own process.
 * runProgram starts a program with posix_spawn in the given folder, with input from /dev/null and
 * both output streams sent to files in a temporary folder, waits for it and then reads the files
 * back. runForked runs a function in a forked copy with only standard error caught. StderrCapture
 * points descriptor 2 at a temporary file from construction until text() or destruction puts the
 * saved descriptor back.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace generaltest {

namespace {

int exitStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    // A child killed by a signal reports as a shell would, so SIGKILL (9) gives 128 + 9 = 137; -1
    // covers any other status.
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

int waitFor(pid_t pid)
{
    int waitStatus = 0;
    // A wait cut short by a signal (EINTR) is retried; any other failure throws.
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return exitStatus(waitStatus);
}

} // namespace

ChildResult runProgram(const std::vector<std::string>& args, const std::string& workDir,
                       const std::vector<std::string>& extraEnv)
{
    testsupport::TempDir streams;
    const std::string outFile = streams.file("stdout");
    const std::string errFile = streams.file("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The child gets the whole current environment first, then the extraEnv entries such as
    // "TZ=ZQT-9"; these pointers borrow from environ and args, which outlive the spawn.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.push_back(*entry);
    }
    for (const std::string& entry : extraEnv) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args.at(0).c_str(), &actions, nullptr, argv.data(), envp.data());
    // The file actions are freed whether or not the spawn worked, before a failure throws.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + args.at(0));
    }
    ChildResult result;
    result.status = waitFor(pid);
    result.out = testsupport::readFile(outFile);
    result.err = testsupport::readFile(errFile);
    return result;
}

ChildResult runForked(const std::function<int()>& body)
{
    testsupport::TempDir streams;
    const std::string errFile = streams.file("stderr");
    // Flushing every stdio stream before fork keeps text buffered in the parent from being written
    // twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        // The body's return value becomes the exit status, and _exit skips the parent's atexit
        // handlers and static destructors, so the flush before it is what gets the child's
        // buffered output out.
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
    // The original descriptor 2 is kept so restore() can put it back; stderr is flushed first so
    // earlier text still reaches the real stream.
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
    // The first call ends the capture and caches the file's text; later calls return that same
    // text.
    if (m_nSavedFd >= 0) {
        restore();
        m_strText = testsupport::readFile(m_dir.file("stderr"));
    }
    return m_strText;
}

void StderrCapture::restore()
{
    // A negative m_nSavedFd marks the capture as already ended, so the work is done once even
    // though both text() and the destructor call this.
    if (m_nSavedFd < 0) {
        return;
    }
    std::fflush(stderr);
    ::dup2(m_nSavedFd, 2);
    ::close(m_nSavedFd);
    m_nSavedFd = -1;
}

} // namespace generaltest
