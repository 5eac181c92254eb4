#include "LockingProcess.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace faulttest {

LockingProcess::LockingProcess(const std::string& strDatabase)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string strProgram = ZQ_SQLITE_LOCKER;
    char* const argv[] = {const_cast<char*>(strProgram.c_str()), const_cast<char*>(strDatabase.c_str()), nullptr};
    const int nError = posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_nStdin = toChild[1];
    if (nError != 0) {
        m_pid = 0;
        ::close(fromChild[0]);
        return;
    }

    // The child writes "locked" once it holds the lock, or ends without a word.
    std::string strAnswer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (strAnswer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fromChild[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t n = ::read(fromChild[0], buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        strAnswer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fromChild[0]);
    m_bLocked = strAnswer == "locked\n";
}

LockingProcess::~LockingProcess()
{
    release();
}

void LockingProcess::release()
{
    if (m_nStdin >= 0) {
        ::close(m_nStdin);
        m_nStdin = -1;
    }
    if (m_pid != 0) {
        int nStatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(m_pid, &nStatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &nStatus, 0);
                break;
            }
            ::usleep(10000);
        }
        m_pid = 0;
    }
    m_bLocked = false;
}

} // namespace faulttest
