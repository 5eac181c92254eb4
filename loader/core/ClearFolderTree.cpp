#include "ClearFolderTree.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsDesktopIni(const fs::path& path)
{
    return Lower(path.filename().string()) == "desktop.ini";
}

bool IsSolFile(const fs::path& path)
{
    const std::string name = Lower(path.filename().string());
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".sol") == 0;
}

// The counterpart of clearing a read-only attribute: the owner may change the entry (and, for a folder,
// list and enter it, which deleting its contents needs).
void MakeWritable(const fs::path& path, fs::file_type type)
{
    std::error_code ec;
    if (type == fs::file_type::directory) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    } else if (type == fs::file_type::regular) {
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

} // namespace

bool ClearFolderTree(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return false;
    }
    // The entries are taken first, so that deleting does not disturb the listing.
    std::vector<fs::path> entries;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        if (IsDesktopIni(entry)) {
            continue;
        }
        const fs::file_type type = fs::symlink_status(entry, ec).type();
        MakeWritable(entry, type);
        if (type == fs::file_type::directory) {
            ClearFolderTree(entry);
        }
        // A folder that kept a desktop.ini is not empty, so it stays.
        fs::remove(entry, ec);
    }
    return true;
}

int DeleteSolFiles(const fs::path& root)
{
    std::error_code ec;
    // Without follow_directory_symlink the walk does not enter linked folders.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    std::vector<fs::path> files;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == fs::file_type::regular && IsSolFile(it->path())) {
            files.push_back(it->path());
        }
    }
    int deleted = 0;
    for (const fs::path& file : files) {
        if (fs::remove(file, ec)) {
            ++deleted;
        }
    }
    return deleted;
}
