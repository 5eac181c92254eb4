#include "UpdateSwapper.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "UpdateEntryRules.h"
#include "util/UniqueResource.h"

namespace updater {

namespace {

std::vector<std::string> listNames(const std::string& folder)
{
    std::vector<std::string> names;
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Only a file that could be deleted is replaced: a regular file that is not read-only, or a symbolic link
// that leads to a regular file. A packaged installation links the player's quorrel to the packaged program
// (a copy would lose its file capability); the rename then removes the link alone, so neither the file it
// leads to nor that file's write permission is concerned. A missing target, a dangling link and a link to
// a folder are left alone: an update file never creates a target.
bool isReplaceable(const std::string& targetPath)
{
    struct stat entry;
    if (::lstat(targetPath.c_str(), &entry) != 0) {
        return false;
    }
    if (S_ISLNK(entry.st_mode)) {
        struct stat linked;
        return ::stat(targetPath.c_str(), &linked) == 0 && S_ISREG(linked.st_mode);
    }
    return S_ISREG(entry.st_mode) && (entry.st_mode & S_IWUSR) != 0;
}

} // namespace

UpdateSwapper::UpdateSwapper(std::string folder, ProcessStopper stopProcess, std::ostream& out)
    : m_strFolder(std::move(folder)), m_fnStopProcess(std::move(stopProcess)), m_out(out)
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
    const std::string targetPath = m_strFolder + "/" + target;
    if (!isReplaceable(targetPath)) {
        return false;
    }
    m_fnStopProcess(target);
    const std::string updatePath = m_strFolder + "/" + updateName;
    return std::rename(updatePath.c_str(), targetPath.c_str()) == 0;
}

} // namespace updater
