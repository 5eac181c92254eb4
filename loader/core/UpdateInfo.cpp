/*
 * Accessors of the process-wide pending update.
 */
#include "UpdateInfo.h"

UpdateInfo& UpdateInfo::Instance()
{
    static UpdateInfo s_instance;
    return s_instance;
}

std::string UpdateInfo::GetFileName(int index) const
{
    // Index lookups return an empty string outside 0 .. count-1 rather than failing.
    if (index < 0 || index >= GetFileCount()) {
        return std::string();
    }
    return files[static_cast<std::size_t>(index)];
}

std::string UpdateInfo::GetFileUrl(int index) const
{
    if (index < 0 || index >= GetFileCount()) {
        return std::string();
    }
    // A listed name with no address also yields an empty string, the same result as a bad index.
    const auto it = fileUrls.find(files[static_cast<std::size_t>(index)]);
    return it == fileUrls.end() ? std::string() : it->second;
}

std::string UpdateInfo::GetFileDigest(const std::string& fileName) const
{
    const auto it = fileDigests.find(fileName);
    return it == fileDigests.end() ? std::string() : it->second;
}

void UpdateInfo::ClearFiles()
{
    files.clear();
    fileUrls.clear();
    fileDigests.clear();
    nextUpdateKey.clear();
}
