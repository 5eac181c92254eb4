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

    // Publishes version with these files as an operator does: the release tool's publish from a folder
    // holding them, signed with keyFile (handing on the key of nextKeyFile when given), into update/.
    void publishRelease(const std::string& releaseTool, const std::string& version,
                        const std::vector<std::pair<std::string, std::string>>& files, const std::string& keyFile,
                        const std::string& nextKeyFile = "");
    // Signs update/update.ini as it now stands with the operator's keyFile, replacing update/update.ini.sig.
    void resign(const std::string& keyFile);
    std::string file(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

} // namespace e2e
