/*
 * Makes mounts for fault runs and fills a file system to a chosen amount of free space. tmpfs and
 * readOnlyFile return a ScopedMount even on failure, with fail recording the errno text and
 * undoing any mount already made; the destructor detaches a mount lazily. fillFileSystem reserves
 * nFreeBytes in a spare file, fills the rest with ballast, then removes the spare so about that
 * much room is left.
 */
#include "ScopedMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace faulttest {

namespace {

constexpr const char* kBallast = "/.fault-ballast";
constexpr const char* kSpare = "/.fault-spare";

// Writes up to nBytes (all the file system takes when nBytes is 0) into a new file; the bytes written.
std::size_t writeUntilFull(const std::string& path, std::size_t nBytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    }
    const std::vector<char> block(4096, 'B');
    std::size_t nWritten = 0;
    for (;;) {
        // nBytes 0 means no limit; otherwise the last chunk shrinks, so 10000 bytes go as 4096,
        // 4096, 1808.
        const std::size_t nWant = nBytes == 0 ? block.size() : std::min(block.size(), nBytes - nWritten);
        if (nWant == 0) {
            break;
        }
        const ssize_t n = ::write(fd, block.data(), nWant);
        // A full file system ends the loop with a short total, which the caller compares.
        if (n <= 0) {
            break;
        }
        nWritten += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    return nWritten;
}

} // namespace

std::unique_ptr<ScopedMount> ScopedMount::tmpfs(const std::string& folder, std::size_t nBytes)
{
    std::unique_ptr<ScopedMount> pMount(new ScopedMount(folder));
    const std::string strOptions = "size=" + std::to_string(nBytes) + ",mode=0755";
    // The size option caps what the tmpfs holds; mode 0755 sets its root folder's permissions.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, strOptions.c_str()) != 0) {
        pMount->fail("mount tmpfs");
    } else {
        pMount->m_bMounted = true;
    }
    return pMount;
}

std::unique_ptr<ScopedMount> ScopedMount::readOnlyFile(const std::string& file)
{
    std::unique_ptr<ScopedMount> pMount(new ScopedMount(file));
    // The read-only flag only takes effect on a remount of an existing bind, so the bind comes
    // first.
    if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        pMount->fail("bind mount");
        return pMount;
    }
    // Marked mounted before the remount so that a failing remount makes fail undo the bind.
    pMount->m_bMounted = true;
    if (::mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        pMount->fail("remount read-only");
    }
    return pMount;
}

ScopedMount::~ScopedMount()
{
    if (m_bMounted) {
        ::umount2(m_strTarget.c_str(), MNT_DETACH);
    }
}

void ScopedMount::fail(const char* step)
{
    // errno is formatted before umount2, which could change it.
    m_strError = std::string(step) + " on " + m_strTarget + ": " + std::strerror(errno);
    if (m_bMounted) {
        ::umount2(m_strTarget.c_str(), MNT_DETACH);
        m_bMounted = false;
    }
}

void fillFileSystem(const std::string& folder, std::size_t nFreeBytes)
{
    // With nFreeBytes 0 no spare is written, and the file system is left completely full.
    if (nFreeBytes != 0 && writeUntilFull(folder + kSpare, nFreeBytes) != nFreeBytes) {
        throw std::runtime_error("the file system has less than the spare room");
    }
    writeUntilFull(folder + kBallast, 0);
    ::unlink((folder + kSpare).c_str());
}

void freeBallast(const std::string& folder)
{
    ::unlink((folder + kBallast).c_str());
}

} // namespace faulttest
