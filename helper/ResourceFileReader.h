#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reads a cached file whole into memory for one reply. Main thread only.
//
// Memory: on these machines the first touch of fresh memory costs about 10 microseconds per 4 KB page, far
// more than reading a file into memory already touched. So both buffers are kept from one reply to the next:
// - files below 2 MB go into a heap buffer, kept as it is (it never grows past 2 MB);
// - larger files go into a mapped buffer with transparent huge pages, faulted in with one call. Between
//   replies its pages are marked free with MADV_FREE: the system takes them back, without writing them
//   anywhere, as soon as it needs memory, and until then the next large reply finds them ready. (Until taken
//   back they still show in the resident size.)
class ResourceFileReader
{
public:
    ResourceFileReader() = default;
    ~ResourceFileReader();
    ResourceFileReader(const ResourceFileReader&) = delete;
    ResourceFileReader& operator=(const ResourceFileReader&) = delete;

    // Opens the file for reading (other readers and writers are not locked out); false when it cannot
    // be opened or is a folder.
    bool open(const std::string& strPath);
    // Named as the standard streams name it: true between a successful open and close.
    bool is_open() const { return m_fd >= 0; }

    // The open file's size now, 0 when it cannot be told; nothing is read.
    std::uint64_t fileSize() const;

    // Reads the whole open file; false on a read error or when no memory can be had for it. The bytes stay
    // valid until the next read or close.
    bool read();
    const char* data() const { return m_pData; }
    std::size_t size() const { return m_nSize; }

    // Closes the file; the buffers stay for the next reply (see above).
    void close();

private:
    // Files of at least this size (one huge page) are read into the mapped buffer.
    static constexpr std::size_t kMapThreshold = std::size_t(2) << 20;

    // Points m_pData at a buffer of at least nBytes; false when no memory can be had.
    bool reserve(std::size_t nBytes);
    bool reserveSmall(std::size_t nBytes);
    bool reserveLarge(std::size_t nBytes);
    void unmapLarge();

    int m_fd = -1;
    std::unique_ptr<char[]> m_pSmall;
    std::size_t m_nSmallCapacity = 0;
    char* m_pLarge = nullptr;
    std::size_t m_nLargeLength = 0; // length of the mapping
    std::size_t m_nLargeInUse = 0;  // bytes of the mapping faulted in for the current read, 0 between reads
    char* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
