#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "util/UniqueResource.h"

// Opens a cached file for one reply, and either reads it whole into memory (a small file) or hands its
// descriptor over to the connection, which sends it from the file (a large one). Main thread only.
//
// Memory: on these machines the first touch of fresh memory costs about 10 microseconds per 4 KB page, far
// more than reading a file into memory already touched, so the buffer is kept from one reply to the next. It
// never grows past the largest file the caller reads, which stays below kMaxReadBytes.
class ResourceFileReader
{
public:
    // Larger files are not read here: the caller hands them to the connection (takeDescriptor).
    static constexpr std::uint64_t kMaxReadBytes = std::uint64_t(1) << 20;

    ResourceFileReader() = default;
    ResourceFileReader(const ResourceFileReader&) = delete;
    ResourceFileReader& operator=(const ResourceFileReader&) = delete;

    // Opens the file for reading (other readers and writers are not locked out); false when it cannot
    // be opened or is a folder.
    bool open(const std::string& strPath);
    // Named as the standard streams name it: true between a successful open and close.
    bool is_open() const { return m_fd.valid(); }

    // The open file's size now, 0 when it cannot be told; nothing is read.
    std::uint64_t fileSize() const;

    // Reads the whole open file; false on a read error, when no memory can be had for it, or when it holds
    // kMaxReadBytes or more. The bytes stay valid until the next read or close.
    bool read();
    const char* data() const { return m_pData; }
    std::size_t size() const { return m_nSize; }

    // The open descriptor, which the caller owns from now on (the connection's sendFile takes a plain
    // descriptor across the library boundary); the reader is closed.
    int takeDescriptor();

    // Closes the file; the buffer stays for the next reply (see above).
    void close();

private:
    UniqueFd m_fd;
    std::unique_ptr<char[]> m_pBuffer;
    std::size_t m_nCapacity = 0;
    char* m_pData = nullptr;
    std::size_t m_nSize = 0;
};
