/*
 * Installs this build into a temporary prefix with cmake and then works on the installed folder:
 * it writes and reads the configuration database only through the installed zanthora-db tool, and
 * it lists the folder's files by digest or by download leftovers. The constructor's install must
 * come first, since every other method runs a tool or reads a file from that folder. Tool failures
 * throw here; read failures yield empty text.
 */
#include "ClientInstallation.h"

#include <filesystem>
#include <stdexcept>

#include "Command.h"
#include "UpdateDownloadDigest.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

void run(const std::vector<std::string>& argv)
{
    const CommandResult result = runCommand(argv);
    if (result.status != 0) {
        // The message names the tool and its subcommand, so every caller passes at least two
        // arguments; a tool that cannot start also lands here, with status -1.
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed with status " + std::to_string(result.status));
    }
}

bool isDownloadLeftover(const std::string& name)
{
    const std::string suffix = ".update";
    // The name must be longer than the suffix: "loader.update" counts, a file named just ".update"
    // does not.
    const bool bUpdate =
        name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return bUpdate || name.find(".update.part") != std::string::npos;
}

} // namespace

ClientInstallation::ClientInstallation(const std::string& root)
{
    m_strPrefix = root + "/prefix";
    run({ZQ_CMAKE_COMMAND, "--install", ZQ_BUILD_DIR, "--prefix", m_strPrefix});
    m_strFolder = m_strPrefix + "/lib/zanthora";
}

void ClientInstallation::configure(const std::string& base, const std::string& version)
{
    const std::string tool = file("zanthora-db");
    run({tool, "init-config", file("cfgdata.s3db"), "--site", base, "--version", version, "--force"});
    run({tool, "set", file("cfgdata.s3db"), "info_op_platform", "demo"});
}

void ClientInstallation::setUpdateKey(const std::string& publicKey)
{
    run({file("zanthora-db"), "set", file("cfgdata.s3db"), "info_update_key", publicKey});
}

std::string ClientInstallation::installedVersion() const
{
    return readText("info_app_version");
}

std::string ClientInstallation::updateKey() const
{
    return readText("info_update_key");
}

std::string ClientInstallation::readText(const std::string& key) const
{
    std::string out = runCommand({file("zanthora-db"), "get", file("cfgdata.s3db"), key}).out;
    // The tool's trailing line ends are dropped so "1.0.1\n" compares equal to "1.0.1"; a failed
    // read gives "".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

std::map<std::string, std::string> ClientInstallation::programFiles() const
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_strFolder)) {
        const std::string name = entry.path().filename().string();
        // quorrel writes its version store (and, while it runs, the store's log and shared-memory files);
        // hidden files are the update's bookkeeping (its lock, the record of what a pass left).
        if (entry.is_regular_file() && name.rfind("resdata.s3db", 0) != 0 && name[0] != '.') {
            // Digests rather than bytes are kept, so two snapshots compare by content.
            files[name] = UpdateDownloadSha256(entry.path().string());
        }
    }
    return files;
}

std::vector<std::string> ClientInstallation::updateLeftovers() const
{
    std::vector<std::string> leftovers;
    // Recursive, so leftovers in subfolders such as log/ count too, reported relative to the
    // folder.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_strFolder)) {
        if (isDownloadLeftover(entry.path().filename().string())) {
            leftovers.push_back(fs::relative(entry.path(), m_strFolder).string());
        }
    }
    return leftovers;
}

pid_t ClientInstallation::startLauncher(const std::string& outputFile) const
{
    // The launcher runs with the installation folder as its working folder.
    return spawnProgram({file("loader")}, m_strFolder, outputFile);
}

} // namespace e2e
