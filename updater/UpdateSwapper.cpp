#include "UpdateSwapper.h"

#include "UpdateEntryRules.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace updater {

namespace {

std::vector<std::string> listNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

UpdateSwapper::UpdateSwapper(std::string folder, ProcessStopper stopProcess, std::ostream& out)
    : m_strFolder(std::move(folder)), m_stopProcess(std::move(stopProcess)), m_out(out)
{
}

int UpdateSwapper::run()
{
    int replaced = 0;
    for (const std::string& name : listNames(m_strFolder)) {
        if (isSkippedName(name)) {
            continue;
        }
        const std::string path = m_strFolder + "/" + name;
        m_out << path << '\n';
        struct stat entry;
        if (::lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode)) {
            continue;
        }
        if (!S_ISREG(entry.st_mode) || !hasUpdateExtension(name)) {
            continue;
        }
        if (replace(name)) {
            ++replaced;
        }
    }
    m_out.flush();
    return replaced;
}

bool UpdateSwapper::replace(const std::string& updateName)
{
    const std::string target = targetName(updateName);
    if (target.empty()) {
        return false;
    }
    m_stopProcess(target);

    // Only a file that could be deleted is replaced: it must exist as a regular file and must not be
    // read-only. A missing target is never created from an update file.
    const std::string targetPath = m_strFolder + "/" + target;
    struct stat old;
    if (::lstat(targetPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0) {
        return false;
    }
    const std::string updatePath = m_strFolder + "/" + updateName;
    return std::rename(updatePath.c_str(), targetPath.c_str()) == 0;
}

} // namespace updater
