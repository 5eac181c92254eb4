#include "ResourceFileReader.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ResourceFileReader::~ResourceFileReader()
{
    close();
}

bool ResourceFileReader::open(const std::string& strPath)
{
    close();
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool ResourceFileReader::reserve(std::size_t nBytes)
{
    if (nBytes <= m_nCapacity && m_pBuffer) {
        return true;
    }
    // Left uninitialised: the read fills it, and zeroing would touch every page once more.
    m_pBuffer.reset(new (std::nothrow) char[nBytes == 0 ? 1 : nBytes]);
    m_nCapacity = m_pBuffer ? nBytes : 0;
    return m_pBuffer != nullptr;
}

bool ResourceFileReader::read()
{
    m_nSize = 0;
    struct stat status = {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
        return false;
    }
    // The size seen now is what is sent; a file that grows meanwhile is sent as it was.
    const std::size_t nExpected = static_cast<std::size_t>(status.st_size);
    if (!reserve(nExpected)) {
        return false;
    }
    while (m_nSize < nExpected) {
        const ssize_t n = ::read(m_fd, m_pBuffer.get() + m_nSize, nExpected - m_nSize);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break; // the file shrank meanwhile: send what it holds
        }
        m_nSize += static_cast<std::size_t>(n);
    }
    return true;
}

void ResourceFileReader::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_nCapacity > kKeepCapacity) {
        m_pBuffer.reset();
        m_nCapacity = 0;
    }
    m_nSize = 0;
}
