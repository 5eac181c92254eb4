/*
 * Starts a copy of /bin/sleep under another user id through the setpriv tool and holds it in a
 * ChildProcess, so it is killed and reaped when this object goes. The folder and file permissions
 * let that user enter the folder and execute the copy. A failed spawn leaves no process, and pid()
 * reports 0.
 */
#include "ForeignProcess.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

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
    SpawnOptions options;
    options.searchPath = true;
    try {
        // setpriv sets real and effective user and group ids and clears supplementary groups
        // before running the copy with "infinity".
        m_pProcess = std::make_unique<ChildProcess>(
            std::vector<std::string>{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", path, "infinity"},
            options);
    } catch (const std::runtime_error&) {
        m_pProcess.reset(); // pid() says so
    }
}

ForeignProcess::~ForeignProcess() = default;

} // namespace testsupport
