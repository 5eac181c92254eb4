#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

ChildProcess::ChildProcess(const std::vector<std::string>& vecArgs, const std::string& strWorkDir,
                           const std::string& strOutputFile)
{
    std::vector<char*> vecArgv;
    for (const std::string& strArg : vecArgs) {
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vecArgv.push_back(nullptr);

    const std::string strOutput = strOutputFile.empty() ? "/dev/null" : strOutputFile;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, strWorkDir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int nError = ::posix_spawn(&m_pid, vecArgv[0], &actions, nullptr, vecArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        throw std::runtime_error("cannot start " + vecArgs[0] + ": " + std::strerror(nError));
    }
}

ChildProcess::~ChildProcess()
{
    if (!m_optStatus) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void ChildProcess::signal(int nSignal)
{
    if (!m_optStatus) {
        ::kill(m_pid, nSignal);
    }
}

std::optional<int> ChildProcess::waitExit(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!m_optStatus) {
        int nStatus = 0;
        const pid_t nDone = ::waitpid(m_pid, &nStatus, WNOHANG);
        if (nDone == m_pid) {
            m_optStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            break;
        }
        if (nDone < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m_optStatus;
}

} // namespace bench
