#include "SiteFolder.h"

#include "TempDir.h"
#include "UpdateDownloadDigest.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace e2e {

SiteFolder::SiteFolder(const std::string& path) : m_strPath(path)
{
    fs::copy(ZQ_DEMO_SITE_ROOT, path, fs::copy_options::recursive);
}

void SiteFolder::pointUpdatesAt(const std::string& base)
{
    testsupport::writeFile(m_strPath + "/api/demo.ini", "[URL]\nurl_update=" + base + "/update\n");
}

void SiteFolder::offerVersion(const std::string& version,
                              const std::vector<std::pair<std::string, std::string>>& files,
                              const std::vector<std::string>& unpublished)
{
    const std::string folder = m_strPath + "/update/" + version;
    std::string list = "[UpdateFiles]\n";
    std::string digests = "[Sha256]\n";
    int nEntry = 0;
    for (const auto& [name, bytes] : files) {
        const std::string file = folder + "/" + name;
        fs::create_directories(fs::path(file).parent_path());
        testsupport::writeFile(file, bytes);
        digests += name + "=" + UpdateDownloadSha256(file) + "\n";
        if (std::find(unpublished.begin(), unpublished.end(), name) != unpublished.end()) {
            fs::remove(file);
        }
        // Keys of one width keep the order: they are sorted as text.
        const std::string key = std::to_string(++nEntry);
        list += std::string(key.size() < 2 ? 2 - key.size() : 0, '0') + key + "=" + name + "\n";
    }
    testsupport::writeFile(m_strPath + "/update/update.ini", "[Version]\nversion=" + version + "\n\n" + list + "\n" + digests);
}

} // namespace e2e
