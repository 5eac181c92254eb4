/*
 * Maps a file read-only at construction, with MAP_POPULATE reading every page in at once, and
 * keeps the mapping until destruction. check compares received bytes with the mapped range and
 * throws on a mismatch or a range past the end.
 */
#include "MappedFile.h"

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

MappedFile::MappedFile(const std::string& strPath) : m_strPath(strPath)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot open " + strPath);
    }
    m_nSize = static_cast<std::size_t>(status.st_size);
    // mmap rejects a length of zero, so an empty file keeps a null pointer and size 0.
    if (m_nSize > 0) {
        void* pMap = ::mmap(nullptr, m_nSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (pMap == MAP_FAILED) {
            ::close(fd);
            throw std::runtime_error("cannot map " + strPath);
        }
        m_pData = static_cast<const char*>(pMap);
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    if (m_pData != nullptr) {
        ::munmap(const_cast<char*>(m_pData), m_nSize);
    }
}

void MappedFile::check(std::size_t nOffset, const char* pData, std::size_t nSize) const
{
    // The size test comes first so memcmp never reads past the mapping; an empty chunk ending at
    // or before the end passes with no compare, e.g. offset 10, size 0 on a 10-byte file.
    if (nOffset + nSize > m_nSize || (nSize > 0 && std::memcmp(m_pData + nOffset, pData, nSize) != 0)) {
        throw std::runtime_error("received bytes differ from " + m_strPath + " near offset " + std::to_string(nOffset));
    }
}

} // namespace bench
