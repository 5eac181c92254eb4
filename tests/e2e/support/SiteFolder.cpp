/*
 * Prepares the site folder a test serves. The constructor copies the demo site's files.
 * pointUpdatesAt rewrites the platform file, offerVersion writes a version's files together with
 * update.ini and its digests, publishRelease has the release tool publish into update/, and resign
 * signs update.ini as it stands. offerVersion writes update/update.ini whole, so calling resign
 * after it signs the list that offerVersion wrote.
 */
#include "SiteFolder.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "Command.h"
#include "SigningKey.h"
#include "TempDir.h"
#include "UpdateDownloadDigest.h"
#include "UpdateSignature.h"

namespace fs = std::filesystem;

namespace e2e {

SiteFolder::SiteFolder(const std::string& path) : m_strPath(path)
{
    // std::filesystem::copy throws filesystem_error when the copy fails.
    fs::copy(ZQ_DEMO_SITE_ROOT, path, fs::copy_options::recursive);
}

void SiteFolder::pointUpdatesAt(const std::string& base)
{
    // The whole file is replaced by one [URL] section.
    testsupport::writeFile(m_strPath + "/api/demo.ini", "[URL]\nurl_update=" + base + "/update\n");
}

void SiteFolder::offerVersion(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files,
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
        // The digest is taken before the file may be removed, so an unpublished file is still
        // listed with its SHA-256.
        digests += name + "=" + UpdateDownloadSha256(file) + "\n";
        if (std::find(unpublished.begin(), unpublished.end(), name) != unpublished.end()) {
            // The file stays in the list and the digests but is missing from the folder.
            fs::remove(file);
        }
        // Keys of one width keep the order: they are sorted as text.
        const std::string key = std::to_string(++nEntry);
        // Keys are padded to two digits: entry 3 becomes "03=name" and entry 12 stays "12". From
        // 100 on a key has three digits and gets no padding.
        list += std::string(key.size() < 2 ? 2 - key.size() : 0, '0') + key + "=" + name + "\n";
    }
    // The file holds [Version], then [UpdateFiles] and [Sha256], each section after a blank line.
    testsupport::writeFile(m_strPath + "/update/update.ini",
                           "[Version]\nversion=" + version + "\n\n" + list + "\n" + digests);
}

void SiteFolder::publishRelease(const std::string& releaseTool, const std::string& version,
                                const std::vector<std::pair<std::string, std::string>>& files,
                                const std::string& keyFile, const std::string& nextKeyFile)
{
    // The source folder sits beside the site folder, for example "<site>.release-2.0.0", so it is
    // not under the tree the site serves.
    const std::string from = m_strPath + ".release-" + version;
    fs::create_directories(from);
    for (const auto& [name, bytes] : files) {
        testsupport::writeFile(from + "/" + name, bytes);
    }
    std::vector<std::string> argv = {releaseTool, "publish", "--version", version, "--from",
                                     from,        "--key",   keyFile,     "--out", m_strPath + "/update"};
    if (!nextKeyFile.empty()) {
        // --next-key is passed only when a file was given.
        argv.insert(argv.end(), {"--next-key", nextKeyFile});
    }
    if (runCommand(argv).status != 0) {
        // A non-zero exit status, or -1 when the tool did not start or hung, throws.
        throw std::runtime_error("zanthora-release publish " + version + " failed");
    }
}

void SiteFolder::resign(const std::string& keyFile)
{
    zrel::SigningKey key;
    std::string error;
    // Load reports its failure in error, which becomes the exception's message.
    if (!zrel::SigningKey::Load(keyFile, key, error)) {
        throw std::runtime_error(error);
    }
    const std::string ini = testsupport::readFile(m_strPath + "/update/update.ini");
    // The signature covers update.ini byte for byte as it was read, and is written as base64
    // followed by a newline.
    testsupport::writeFile(m_strPath + "/update/update.ini.sig", EncodeBase64(key.Sign(ini)) + "\n");
}

} // namespace e2e
