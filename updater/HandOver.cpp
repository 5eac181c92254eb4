/*
 * Keeps the state that one installation folder shares between launcher and updater in two
 * dot-named files: a lock file held with flock, and a record holding a fingerprint of the pending
 * ".update" files plus an optional "reported" line. After a complete pass, the updater calls
 * recordLeftovers to store the fingerprint of what it could not install. A starting launcher calls
 * decidePending, which lists the pending files, computes their fingerprint again and compares it
 * with the record's first line to choose what to do. markLeftoversReported then adds the second
 * line, so the same set is logged once. Records are replaced through a temporary file and a
 * rename.
 */
#include "HandOver.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "UpdateEntryRules.h"
#include "util/UniqueResource.h"

namespace updater {

namespace {

// Second line of the record; when it is present, decidePending turns Report into KeepInstalled.
constexpr const char* kReportedLine = "reported";

std::string pathIn(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// FNV-1a, 64 bits: the fingerprint only has to change with its input, not to resist a forger.
std::string hashText(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char buffer[17];
    // Sixteen lowercase hex digits with zero padding, so every fingerprint has the same length and
    // fits the 17-byte buffer with its terminator.
    std::snprintf(buffer, sizeof(buffer), "%016" PRIx64, hash);
    return buffer;
}

std::string readRecord(const std::string& folder)
{
    // With O_NOFOLLOW, a symbolic link in place of the record fails to open, and it reads as no
    // record, just like a missing file.
    const UniqueFd fd(::open(pathIn(folder, kLeftoverFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        return std::string();
    }
    char buffer[256];
    // A single read of at most 256 bytes: a 16-digit fingerprint line plus "reported\n" is 26
    // bytes. An empty file or a failed read gives an empty record.
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Replaces the record in one step: a temporary file, flushed, renamed over it, and the folder synced.
void writeRecord(const std::string& folder, const std::string& text)
{
    const std::string record = pathIn(folder, kLeftoverFile);
    const std::string temporary = record + ".tmp";
    // O_TRUNC discards any temporary file left behind by an interrupted earlier write.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return;
    }
    // A short write or a failed fdatasync counts as failure, so the rename only puts a complete,
    // flushed record in place.
    const bool written =
        ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fdatasync(fd.get()) == 0;
    fd.reset();
    // On failure the temporary file is removed and the previous record stays as it was.
    if (!written || std::rename(temporary.c_str(), record.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    syncFolder(folder);
}

} // namespace

FolderLock::~FolderLock()
{
    unlock();
}

bool FolderLock::tryLock(const std::string& folder)
{
    return take(folder, false);
}

bool FolderLock::lock(const std::string& folder)
{
    return take(folder, true);
}

bool FolderLock::take(const std::string& folder, bool wait)
{
    // Any lock already held is released first, so a failed take leaves nothing held.
    unlock();
    UniqueFd fd(::open(pathIn(folder, kUpdateLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return false;
    }
    int result;
    do {
        // A signal can interrupt flock while it waits, and then the call is retried. Any other
        // error, such as EWOULDBLOCK when not waiting, ends with false.
        result = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return false;
    }
    // The lock lasts as long as m_fd; unlock and the destructor release it by closing the
    // descriptor.
    m_fd = std::move(fd);
    return true;
}

void FolderLock::unlock()
{
    m_fd.reset();
}

std::vector<std::string> pendingUpdates(const std::string& folder)
{
    std::vector<std::string> names;
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat file;
        // Uses lstat, so a symbolic link named x.update is not counted as pending;
        // UpdateSwapper::run applies the same S_ISREG test.
        if (!isSkippedName(name) && hasUpdateExtension(name) && ::lstat(pathIn(folder, name).c_str(), &file) == 0 &&
            S_ISREG(file.st_mode)) {
            names.push_back(name);
        }
    }
    // Sorted so that the fingerprint does not depend on readdir order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fingerprintOf(const std::string& folder, const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        // Zero-initialized: if a listed file has vanished, lstat fails and its name still enters
        // the text with zero numbers.
        struct stat file
        {
        };
        ::lstat(pathIn(folder, name).c_str(), &file);
        // The NUL after each name cannot occur inside a file name, so name and numbers never run
        // together.
        text += name + '\0' + std::to_string(file.st_ino) + ' ' + std::to_string(file.st_size) + ' ' +
                std::to_string(file.st_mtim.tv_sec) + '.' + std::to_string(file.st_mtim.tv_nsec) + '\n';
    }
    return hashText(text);
}

bool syncFolder(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

void recordLeftovers(const std::string& folder)
{
    const std::vector<std::string> names = pendingUpdates(folder);
    if (names.empty()) {
        // The folder is synced only when a record was actually removed.
        if (::unlink(pathIn(folder, kLeftoverFile).c_str()) == 0) {
            syncFolder(folder);
        }
        return;
    }
    // Writes the first line only and drops any earlier "reported" line, so the leftovers of each
    // new pass are logged again.
    writeRecord(folder, fingerprintOf(folder, names) + "\n");
}

PendingAction decidePending(const std::string& folder, std::vector<std::string>& names)
{
    names = pendingUpdates(folder);
    const std::string record = readRecord(folder);
    if (names.empty()) {
        // With nothing pending, any remaining record is stale and is removed without a sync.
        if (!record.empty()) {
            ::unlink(pathIn(folder, kLeftoverFile).c_str());
        }
        return PendingAction::None;
    }
    const std::string::size_type end = record.find('\n');
    // A record with no complete first line (missing or empty) or with a different fingerprint
    // means this set was not left by a complete pass.
    if (end == std::string::npos || record.compare(0, end, fingerprintOf(folder, names)) != 0) {
        return PendingAction::HandOver;
    }
    // Exactly "reported\n" after the first line gives KeepInstalled; anything else, including
    // nothing, gives Report.
    return record.compare(end + 1, std::string::npos, std::string(kReportedLine) + "\n") == 0
               ? PendingAction::KeepInstalled
               : PendingAction::Report;
}

void markLeftoversReported(const std::string& folder)
{
    const std::string record = readRecord(folder);
    const std::string::size_type end = record.find('\n');
    // A record without a newline is left untouched; otherwise the first line is kept with its
    // newline.
    if (end != std::string::npos) {
        writeRecord(folder, record.substr(0, end + 1) + kReportedLine + "\n");
    }
}

} // namespace updater
