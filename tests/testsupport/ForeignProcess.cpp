#include "ForeignProcess.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {

ForeignProcess::ForeignProcess(const std::string& folder, const std::string& name, uid_t user)
{
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string path = folder + "/" + name;
    if (!fs::exists(path)) {
        fs::copy_file("/bin/sleep", path);
    }
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string id = std::to_string(user);
    const std::vector<std::string> args{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", path, "30"};
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&m_pid, "setpriv", nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = 0;
    }
}

ForeignProcess::~ForeignProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

} // namespace testsupport
