/*
 * Forks a child that writes 1 MiB blocks into one file, forcing each to the disk, and cycles
 * through the first 256 MiB. The parent keeps only the pid; the destructor kills and reaps the
 * child and removes the file.
 */
#include "DiskWriter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;
constexpr off_t kWrapAt = off_t(256) << 20;

} // namespace

DiskWriter::DiskWriter(const std::string& strFolder) : m_strFile(strFolder + "/disk-writer.bin")
{
    std::vector<char> vecBlock(kBlock, 'w'); // made before the fork: the child only writes and syncs
    const int fd = ::open(m_strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + m_strFile + ": " + std::strerror(errno));
    }
    m_nPid = ::fork();
    if (m_nPid < 0) {
        ::close(fd);
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (m_nPid == 0) {
        off_t nOffset = 0;
        for (;;) {
            // On any failure the child leaves through _exit with status 1, skipping the exit
            // handlers and stream flushing it inherited from the parent.
            if (::pwrite(fd, vecBlock.data(), kBlock, nOffset) < 0 || ::fdatasync(fd) != 0) {
                ::_exit(1);
            }
            // At 255 MiB, adding 1 MiB reaches 256 MiB, which is at least kWrapAt, so writing
            // starts again at 0 and the file stays at 256 MiB.
            nOffset = nOffset + static_cast<off_t>(kBlock) >= kWrapAt ? 0 : nOffset + static_cast<off_t>(kBlock);
        }
    }
    ::close(fd);
}

DiskWriter::~DiskWriter()
{
    // Only the parent after a successful fork holds a positive pid; waitpid reaps the killed child
    // so it does not linger.
    if (m_nPid > 0) {
        ::kill(m_nPid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
    }
    ::unlink(m_strFile.c_str());
}

} // namespace bench
