#include "ResourceFileReader.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundUpToHugePage(std::size_t nBytes)
{
    return (nBytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

ResourceFileReader::~ResourceFileReader()
{
    close();
    unmapLarge();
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

std::uint64_t ResourceFileReader::fileSize() const
{
    struct stat status = {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool ResourceFileReader::reserve(std::size_t nBytes)
{
    return nBytes < kMapThreshold ? reserveSmall(nBytes) : reserveLarge(nBytes);
}

bool ResourceFileReader::reserveSmall(std::size_t nBytes)
{
    if (!m_pSmall || nBytes > m_nSmallCapacity) {
        // Left uninitialised: the read fills it, and zeroing would touch every page once more.
        m_pSmall.reset(new (std::nothrow) char[nBytes == 0 ? 1 : nBytes]);
        m_nSmallCapacity = m_pSmall ? nBytes : 0;
    }
    m_pData = m_pSmall.get();
    return m_pData != nullptr;
}

bool ResourceFileReader::reserveLarge(std::size_t nBytes)
{
    const std::size_t nLength = roundUpToHugePage(nBytes);
    if (nLength > m_nLargeLength) {
        unmapLarge();
        void* pMap = ::mmap(nullptr, nLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pMap == MAP_FAILED) {
            m_pData = nullptr;
            return false;
        }
        // Advice: without huge pages the buffer works the same, only its first touch is slower.
        ::madvise(pMap, nLength, MADV_HUGEPAGE);
        m_pLarge = static_cast<char*>(pMap);
        m_nLargeLength = nLength;
    }
    // One call faults in what the read needs, where page by page would cost a fault each; pages still there
    // from the last large reply cost nothing. Kernels before 5.14 refuse the advice, and the read faults the
    // pages in as it goes.
    ::madvise(m_pLarge, nLength, MADV_POPULATE_WRITE);
    m_nLargeInUse = nLength;
    m_pData = m_pLarge;
    return true;
}

void ResourceFileReader::unmapLarge()
{
    if (m_pLarge != nullptr) {
        ::munmap(m_pLarge, m_nLargeLength);
    }
    m_pLarge = nullptr;
    m_nLargeLength = 0;
    m_nLargeInUse = 0;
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
        const ssize_t n = ::read(m_fd, m_pData + m_nSize, nExpected - m_nSize);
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
    if (m_nLargeInUse != 0) {
        // The bytes were sent (the net library keeps its own copy of what it could not send at once): the
        // system may take these pages back. A page written to again before that stays.
        ::madvise(m_pLarge, m_nLargeInUse, MADV_FREE);
        m_nLargeInUse = 0;
    }
    m_pData = nullptr;
    m_nSize = 0;
}
