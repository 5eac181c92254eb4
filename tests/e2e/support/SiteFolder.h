#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A copy of the demo site's files that a test changes: the update address in the platform file, the
// version update.ini offers and the files of that version.
class SiteFolder
{
public:
    // Copies the demo site into path.
    explicit SiteFolder(const std::string& path);

    const std::string& path() const { return m_strPath; }
    // The platform file sends the launcher to <base>/update for update.ini.
    void pointUpdatesAt(const std::string& base);
    // update.ini offers version with these files (installation-relative name, bytes), each listed with its
    // SHA-256; the files are published under update/<version>/ unless unpublished names them.
    void offerVersion(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files,
                      const std::vector<std::string>& unpublished = {});

private:
    std::string m_strPath;
};

} // namespace e2e
