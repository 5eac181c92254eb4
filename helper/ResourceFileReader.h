#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Reads a cached file whole into memory for one reply. The buffer is kept from one reply to the next,
// because touching fresh memory is far slower than reading a small file into memory already used;
// a buffer grown for a large file is given back after that reply so the service does not keep it.
// Main thread only.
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

    // Reads the whole open file; false on a read error. The bytes stay valid until the next read or close.
    bool read();
    const char* data() const { return m_pBuffer.get(); }
    std::size_t size() const { return m_nSize; }

    // Closes the file and gives a large buffer back.
    void close();

private:
    // Buffers up to this size are kept for the next reply.
    static constexpr std::size_t kKeepCapacity = 16u << 20;

    bool reserve(std::size_t nBytes);

    int m_fd = -1;
    std::unique_ptr<char[]> m_pBuffer;
    std::size_t m_nCapacity = 0;
    std::size_t m_nSize = 0;
};
