#pragma once

#include <cstddef>
#include <memory>
#include <sys/types.h>

#include "util/UniqueResource.h"

// One contiguous piece of a connection's send queue. The bytes [begin, end) wait to be written to the
// kernel; [end, capacity) is room that later sends fill.
//
// Large blocks are mapped with transparent huge pages: on these machines the first touch of fresh memory
// costs about 10 microseconds per 4 KB page, which would cost more than the copy itself for a large reply.
// For the same reason a drained large block is kept (SpareMapping) and the next large block is that memory,
// whatever its size. Small blocks come from the heap and are reused by their connection.
//
// A file block stands for the first bytes of an open file instead of memory: the kernel copies them from the file
// to the connection (sendfile) as the peer reads, so a large reply is neither read nor held by the library. It has
// no room, so later sends go into a block behind it.
//
// A block does no locking: the connection that owns it guards the offsets with its mutex and lets one thread
// fill the room while another writes out the pending bytes, which never overlap.
class SendBlock
{
public:
    // Blocks of at least this size are mapped rather than taken from the heap.
    static constexpr size_t kMapThreshold = size_t(2) << 20;

    // Throws std::bad_alloc when the memory cannot be had.
    explicit SendBlock(size_t capacity);
    // A file block for the first length bytes of file.
    SendBlock(UniqueFd file, size_t length);
    ~SendBlock();
    SendBlock(SendBlock&& other) noexcept;
    SendBlock& operator=(SendBlock&& other) noexcept;
    SendBlock(const SendBlock&) = delete;
    SendBlock& operator=(const SendBlock&) = delete;

    const char* pending() const { return m_pData + m_nBegin; }
    size_t pendingSize() const { return m_nEnd - m_nBegin; }
    char* room() { return m_pData + m_nEnd; }
    size_t roomSize() const { return m_nCapacity - m_nEnd; }
    bool drained() const { return m_nBegin == m_nEnd; }
    bool full() const { return m_nEnd == m_nCapacity; }
    bool mapped() const { return m_pMap != nullptr; }
    bool fromFile() const { return m_file.valid(); }

    // Writes the first length pending bytes to the connection's descriptor without blocking: what send or
    // sendfile returns. A file that ends before them fails with ENODATA. Only the thread that consumes calls
    // it, with a length read under the connection's lock.
    ssize_t writeTo(int fd, size_t length) const;

    // Faults in length bytes from start (inside this block's room) with one call instead of one fault per page.
    // Needs no lock: it reads nothing that changes after construction.
    void prepare(char* start, size_t length) const;
    // The next length bytes of room now hold data.
    void commit(size_t length) { m_nEnd += length; }
    // The first length pending bytes were written.
    void consume(size_t length) { m_nBegin += length; }
    // Empties the block for reuse.
    void reset() { m_nBegin = m_nEnd = 0; }

private:
    void unmap();

    std::unique_ptr<char[]> m_pHeap;
    UniqueFd m_file;
    void* m_pMap = nullptr;
    size_t m_nMapLength = 0;
    char* m_pData = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nBegin = 0;
    size_t m_nEnd = 0;
};
