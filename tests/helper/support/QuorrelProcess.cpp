#include "QuorrelProcess.h"

#include "NamedProcess.h"
#include "TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

QuorrelProcess::QuorrelProcess(const std::string& folder, const std::string& outputFile) : m_strOutput(outputFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string strProgram = folder + "/quorrel";
    char* const argv[] = {const_cast<char*>(strProgram.c_str()), nullptr};
    const int nError = ::posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        throw std::runtime_error("cannot start " + strProgram);
    }
}

QuorrelProcess::~QuorrelProcess()
{
    kill();
}

void QuorrelProcess::kill()
{
    if (!m_optStatus) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_optStatus = -1;
    }
}

std::optional<int> QuorrelProcess::waitForExit(int timeoutMs)
{
    testsupport::waitFor(
        [&] {
            int nStatus = 0;
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
                m_optStatus = nStatus;
            }
            return m_optStatus.has_value();
        },
        timeoutMs);
    return m_optStatus;
}

std::string QuorrelProcess::output() const
{
    return testsupport::readFile(m_strOutput);
}
