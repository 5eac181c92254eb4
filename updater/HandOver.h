#pragma once

#include <string>
#include <vector>

#include "util/UniqueResource.h"

// What the launcher and the updater share about one installation folder: the lock that allows one update
// at a time, the finished ".update" files waiting to be installed, and the record of those the updater's
// last complete pass could not install.
namespace updater {

// Held by the launcher from before the update check to the end of the download (and, after a hand-over,
// until it ends), and by the updater for its whole pass. The name begins with a dot, so no pass ever
// installs or prints it.
constexpr const char* kUpdateLockFile = ".update.lock";
// One line: the fingerprint of the ".update" files a complete pass left behind. The launcher adds a line
// "reported" once it has logged them.
constexpr const char* kLeftoverFile = ".update.leftover";

// An advisory lock (flock) on the folder's lock file, released on destruction or when the process ends.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock without waiting: false when another process holds it or the lock file cannot be
    // opened (a folder that cannot be written).
    bool tryLock(const std::string& folder);
    // Waits for the lock as long as another process holds it; false only when the lock file cannot be opened.
    bool lock(const std::string& folder);
    void unlock();
    bool held() const { return m_fd.valid(); }

private:
    bool take(const std::string& folder, bool wait);

    UniqueFd m_fd;
};

// The finished update files directly in folder, in byte order: what a swap pass considers (regular files,
// not hidden, whose extension is ".update").
std::vector<std::string> pendingUpdates(const std::string& folder);

// A short text that changes whenever the set changes: a file added, removed or written anew.
std::string fingerprintOf(const std::string& folder, const std::vector<std::string>& names);

// Writes the folder's entries (names created, renamed or removed) to disk.
bool syncFolder(const std::string& folder);

// After a complete pass: records the fingerprint of the files still pending, or removes the record when
// none is left. The record reaches the disk before this returns.
void recordLeftovers(const std::string& folder);

// What a starting launcher does with the pending files of its folder.
enum class PendingAction
{
    None,          // nothing is pending
    HandOver,      // start the updater and end: a download or a pass was interrupted, or the set is new
    Report,        // the updater's last complete pass left exactly these: log them once and go on
    KeepInstalled, // the same set, already logged: go on with the installed files
};

// Decides for the pending files of folder, listing them into names. A record that no longer applies is
// removed when nothing is pending.
PendingAction decidePending(const std::string& folder, std::vector<std::string>& names);

// Notes in the record that its files have been logged.
void markLeftoversReported(const std::string& folder);

} // namespace updater
