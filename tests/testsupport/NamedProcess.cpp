#include "NamedProcess.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

NamedProcess::NamedProcess(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    if (!fs::exists(path)) {
        fs::copy_file("/bin/sleep", path);
    }
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    if (::posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("cannot start " + path);
    }
}

NamedProcess::~NamedProcess()
{
    if (!m_bReaped) {
        ::kill(m_pid, SIGKILL);
        reap();
    }
}

bool NamedProcess::reap()
{
    int status = 0;
    if (m_bReaped || ::waitpid(m_pid, &status, 0) != m_pid) {
        return false;
    }
    m_bReaped = true;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool NamedProcess::running() const
{
    if (m_bReaped) {
        return false;
    }
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

} // namespace testsupport
