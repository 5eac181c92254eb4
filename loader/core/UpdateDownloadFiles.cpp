/*
 * Builds the names an update download writes and removes the partial files a cut-off download
 * left. The cleanup matches the combined suffix ".update.part" in the working folder and in the
 * folder of each listed file.
 */
#include "UpdateDownloadFiles.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char kLocalSuffix[] = ".update";
constexpr const char kPartialSuffix[] = ".part";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void RemovePartialsIn(const fs::path& folder)
{
    const std::string suffix = std::string(kLocalSuffix) + kPartialSuffix;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // symlink_status describes a link itself rather than its target. An entry whose status
        // cannot be read is skipped, and a failed removal is ignored.
        const fs::file_status status = it->symlink_status(error);
        if (error) {
            continue;
        }
        const bool removable = fs::is_regular_file(status) || fs::is_symlink(status);
        if (removable && EndsWith(it->path().filename().string(), suffix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace

std::string UpdateDownloadLocalName(const std::string& fileName)
{
    return fileName + kLocalSuffix;
}

std::string UpdateDownloadPartialName(const std::string& localName)
{
    return localName + kPartialSuffix;
}

void UpdateDownloadRemovePartials(const std::vector<std::string>& fileNames)
{
    // The set visits each folder once. A bare name such as "a.txt" has an empty parent, so it maps
    // to ".".
    std::set<fs::path> folders{fs::path(".")};
    for (const std::string& name : fileNames) {
        const fs::path parent = fs::path(name).parent_path();
        folders.insert(parent.empty() ? fs::path(".") : parent);
    }
    for (const fs::path& folder : folders) {
        RemovePartialsIn(folder);
    }
}
