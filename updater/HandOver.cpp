#include "HandOver.h"

#include "UpdateEntryRules.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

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
    std::snprintf(buffer, sizeof(buffer), "%016" PRIx64, hash);
    return buffer;
}

std::string readRecord(const std::string& folder)
{
    const int fd = ::open(pathIn(folder, kLeftoverFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::string();
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Replaces the record in one step: a temporary file, flushed, renamed over it, and the folder synced.
void writeRecord(const std::string& folder, const std::string& text)
{
    const std::string record = pathIn(folder, kLeftoverFile);
    const std::string temporary = record + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fdatasync(fd) == 0;
    ::close(fd);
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
    unlock();
    const int fd = ::open(pathIn(folder, kUpdateLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FolderLock::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::vector<std::string> pendingUpdates(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat file;
        if (!isSkippedName(name) && hasUpdateExtension(name) && ::lstat(pathIn(folder, name).c_str(), &file) == 0 &&
            S_ISREG(file.st_mode)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string fingerprintOf(const std::string& folder, const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        struct stat file
        {
        };
        ::lstat(pathIn(folder, name).c_str(), &file);
        text += name + '\0' + std::to_string(file.st_ino) + ' ' + std::to_string(file.st_size) + ' ' +
                std::to_string(file.st_mtim.tv_sec) + '.' + std::to_string(file.st_mtim.tv_nsec) + '\n';
    }
    return hashText(text);
}

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void recordLeftovers(const std::string& folder)
{
    const std::vector<std::string> names = pendingUpdates(folder);
    if (names.empty()) {
        if (::unlink(pathIn(folder, kLeftoverFile).c_str()) == 0) {
            syncFolder(folder);
        }
        return;
    }
    writeRecord(folder, fingerprintOf(folder, names) + "\n");
}

PendingAction decidePending(const std::string& folder, std::vector<std::string>& names)
{
    names = pendingUpdates(folder);
    const std::string record = readRecord(folder);
    if (names.empty()) {
        if (!record.empty()) {
            ::unlink(pathIn(folder, kLeftoverFile).c_str());
        }
        return PendingAction::None;
    }
    const std::string::size_type end = record.find('\n');
    if (end == std::string::npos || record.compare(0, end, fingerprintOf(folder, names)) != 0) {
        return PendingAction::HandOver;
    }
    return record.compare(end + 1, std::string::npos, std::string(kReportedLine) + "\n") == 0
               ? PendingAction::KeepInstalled
               : PendingAction::Report;
}

void markLeftoversReported(const std::string& folder)
{
    const std::string record = readRecord(folder);
    const std::string::size_type end = record.find('\n');
    if (end != std::string::npos) {
        writeRecord(folder, record.substr(0, end + 1) + kReportedLine + "\n");
    }
}

} // namespace updater
