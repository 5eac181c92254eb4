#pragma once

#include <map>
#include <string>
#include <vector>

// The pending update: filled by the update check, read by the update download, emptied by FinishUpdate.
// One process-wide instance; the check runs on the user-interface thread before the download worker
// starts, and the worker is then the only one to touch it, so no lock is used.
class UpdateInfo
{
public:
    // The process-wide instance, created on first use.
    static UpdateInfo& Instance();

    // The server's version text exactly as update.ini gives it.
    std::string version;
    // File names to download, relative to the installation folder, in ascending key order of update.ini.
    std::vector<std::string> files;
    // Download address of each file name.
    std::map<std::string, std::string> fileUrls;
    // Expected SHA-256 of a file, 64 lower-case hex digits; files without an entry have none.
    std::map<std::string, std::string> fileDigests;
    // The public key (base64, as info_update_key holds it) that a signed update hands on for the updates
    // after it; empty when update.ini names none. Recorded together with the version.
    std::string nextUpdateKey;

    int GetFileCount() const { return static_cast<int>(files.size()); }
    // Empty outside 0 .. count-1.
    std::string GetFileName(int index) const;
    std::string GetFileUrl(int index) const;
    // Empty when update.ini gave no digest for the file.
    std::string GetFileDigest(const std::string& fileName) const;

    // Forgets the files, their addresses and digests and the next key; the version stays.
    void ClearFiles();
};
