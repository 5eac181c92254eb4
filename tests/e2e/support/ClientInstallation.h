#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// The client as a player has it: this build installed with `cmake --install` into a temporary prefix,
// its configuration made by the installed zanthora-db and pointed at a demo site.
class ClientInstallation
{
public:
    // Installs into <root>/prefix; the installation folder is <root>/prefix/lib/zanthora.
    explicit ClientInstallation(const std::string& root);

    const std::string& folder() const { return m_strFolder; }
    std::string file(const std::string& name) const { return m_strFolder + "/" + name; }

    // A fresh configuration for the site at base ("http://127.0.0.1:<port>") and the installed version.
    void configure(const std::string& base, const std::string& version);
    // Sets info_update_key (the public key that must sign updates) with the installed zanthora-db.
    void setUpdateKey(const std::string& publicKey);
    // info_app_version as the installed zanthora-db reads it.
    std::string installedVersion() const;
    std::string updateKey() const;
    // The operator's release tool as the package installs it, on the prefix's bin/.
    std::string releaseTool() const { return m_strPrefix + "/bin/zanthora-release"; }
    // Every regular file at the top of the folder but quorrel's resdata.s3db (with its -wal and -shm files)
    // and hidden files: name -> digest of its bytes.
    std::map<std::string, std::string> programFiles() const;
    // Every file below the folder that a download left: "<name>.update" and partial files.
    std::vector<std::string> updateLeftovers() const;

    // Starts the installed launcher as a player does; its output goes to outputFile.
    pid_t startLauncher(const std::string& outputFile) const;

private:
    std::string readText(const std::string& key) const;

    std::string m_strPrefix;
    std::string m_strFolder;
};

} // namespace e2e
