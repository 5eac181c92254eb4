/*
 * Starts a process that sleeps indefinitely under a chosen executable name by copying /bin/sleep
 * into the folder under that name and running it with "infinity"; reap() waits for its exit and
 * reports whether it was killed.
 */
#include "NamedProcess.h"

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// The copy of /bin/sleep named as asked, made once per folder.
std::string sleeperCopy(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    // An existing file of that name is reused as it is.
    if (!fs::exists(path)) {
        fs::copy_file("/bin/sleep", path);
    }
    return path;
}

} // namespace

NamedProcess::NamedProcess(const std::string& folder, const std::string& name)
    : m_process({sleeperCopy(folder, name), "infinity"})
{
}

NamedProcess::~NamedProcess() = default;

bool NamedProcess::reap()
{
    const std::optional<int> status = m_process.waitExit(ChildProcess::kHangGuardMs);
    // True only when the status equals 128 + SIGKILL; no status within the hang guard gives false.
    return status == 128 + SIGKILL;
}

} // namespace testsupport
