#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A file's bytes mapped read-only and faulted in at once, to check received bytes against without the
// check costing page faults while a transfer is timed.
class MappedFile
{
public:
    explicit MappedFile(const std::string& strPath);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::size_t size() const { return m_nSize; }
    // Throws when the nSize bytes received at nOffset differ from the file's (or lie beyond its end).
    void check(std::size_t nOffset, const char* pData, std::size_t nSize) const;

private:
    std::string m_strPath;
    const char* m_pData = nullptr;
    std::size_t m_nSize = 0;
};

} // namespace bench
