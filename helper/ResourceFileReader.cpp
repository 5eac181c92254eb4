#include "ResourceFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

bool ResourceFileReader::open(const std::string& strPath)
{
    close();
    UniqueFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    m_fd = std::move(fd);
    return true;
}

std::uint64_t ResourceFileReader::fileSize() const
{
    struct stat status = {};
    if (!m_fd.valid() || ::fstat(m_fd.get(), &status) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool ResourceFileReader::read()
{
    m_nSize = 0;
    // The size seen now is what is sent; a file that grows meanwhile is sent as it was.
    const std::uint64_t nFileSize = fileSize();
    if (!m_fd.valid() || nFileSize >= kMaxReadBytes) {
        return false;
    }
    const auto nExpected = static_cast<std::size_t>(nFileSize);
    if (!m_pBuffer || nExpected > m_nCapacity) {
        // Left uninitialised: the read fills it, and zeroing would touch every page once more.
        m_pBuffer.reset(new (std::nothrow) char[nExpected == 0 ? 1 : nExpected]);
        m_nCapacity = m_pBuffer ? nExpected : 0;
        if (!m_pBuffer) {
            return false;
        }
    }
    m_pData = m_pBuffer.get();
    while (m_nSize < nExpected) {
        const ssize_t nRead = ::read(m_fd.get(), m_pData + m_nSize, nExpected - m_nSize);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return false;
        }
        if (nRead == 0) {
            break; // the file shrank meanwhile: send what it holds
        }
        m_nSize += static_cast<std::size_t>(nRead);
    }
    return true;
}

int ResourceFileReader::takeDescriptor()
{
    const int nFd = m_fd.release();
    close();
    return nFd;
}

void ResourceFileReader::close()
{
    m_fd.reset();
    m_pData = nullptr;
    m_nSize = 0;
}
