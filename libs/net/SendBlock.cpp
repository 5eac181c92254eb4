#include "SendBlock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <utility>

#include "SpareMapping.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

SendBlock::SendBlock(size_t capacity) : m_nCapacity(capacity)
{
    if (capacity < kMapThreshold) {
        // No value-initialisation: zeroing would touch every page before the copy does.
        m_pHeap.reset(new char[capacity]);
        m_pData = m_pHeap.get();
        return;
    }
    // Memory already touched by an earlier block first, whatever its size: a smaller one takes part of the
    // bytes and the connection queues the rest in a further block, a larger one has room for later sends.
    size_t spareLength = 0;
    if (void* spare = SpareMapping::instance().take(spareLength)) {
        m_pMap = spare;
        m_nMapLength = spareLength;
        m_pData = static_cast<char*>(spare);
        m_nCapacity = spareLength;
        return;
    }
    m_nMapLength = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    void* map = ::mmap(nullptr, m_nMapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        throw std::bad_alloc();
    }
    m_pMap = map;
    m_pData = static_cast<char*>(map);
    // Advice only: without huge pages the block still works, just with slower first touches.
    ::madvise(m_pMap, m_nMapLength, MADV_HUGEPAGE);
}

SendBlock::SendBlock(UniqueFd file, size_t length) : m_file(std::move(file)), m_nCapacity(length), m_nEnd(length) {}

SendBlock::~SendBlock()
{
    unmap();
}

SendBlock::SendBlock(SendBlock&& other) noexcept
    : m_pHeap(std::move(other.m_pHeap)), m_file(std::move(other.m_file)), m_pMap(std::exchange(other.m_pMap, nullptr)),
      m_nMapLength(std::exchange(other.m_nMapLength, 0)), m_pData(std::exchange(other.m_pData, nullptr)),
      m_nCapacity(std::exchange(other.m_nCapacity, 0)), m_nBegin(std::exchange(other.m_nBegin, 0)),
      m_nEnd(std::exchange(other.m_nEnd, 0))
{
}

SendBlock& SendBlock::operator=(SendBlock&& other) noexcept
{
    if (this != &other) {
        unmap();
        m_pHeap = std::move(other.m_pHeap);
        m_file = std::move(other.m_file);
        m_pMap = std::exchange(other.m_pMap, nullptr);
        m_nMapLength = std::exchange(other.m_nMapLength, 0);
        m_pData = std::exchange(other.m_pData, nullptr);
        m_nCapacity = std::exchange(other.m_nCapacity, 0);
        m_nBegin = std::exchange(other.m_nBegin, 0);
        m_nEnd = std::exchange(other.m_nEnd, 0);
    }
    return *this;
}

ssize_t SendBlock::writeTo(int fd, size_t length) const
{
    if (!fromFile()) {
        return ::send(fd, pending(), length, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // The block's own offset, not the descriptor's: the file is read where this block left off.
    off_t offset = static_cast<off_t>(m_nBegin);
    const ssize_t count = ::sendfile(fd, m_file.get(), &offset, length);
    if (count == 0) {
        errno = ENODATA; // the file is shorter than announced
        return -1;
    }
    if (count < 0 && errno == EPIPE) {
        // Unlike send, sendfile has no flag against SIGPIPE: the I/O thread blocks the signal, and the one this
        // call raised is taken off the thread here, so it never reaches the process.
        const int error = errno;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now = {0, 0};
        ::sigtimedwait(&pipe, nullptr, &now);
        errno = error;
    }
    return count;
}

void SendBlock::prepare(char* start, size_t length) const
{
    if (!m_pMap || length == 0) {
        return;
    }
    // madvise wants a page-aligned start; the page holding the start may already be present, which is harmless.
    const size_t pageMask = 4096 - 1;
    char* alignedStart = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(start) & ~uintptr_t(pageMask));
    // Advice only: kernels before 5.14 reject it and the copy faults the pages in as usual.
    ::madvise(alignedStart, length + size_t(start - alignedStart), MADV_POPULATE_WRITE);
}

void SendBlock::unmap()
{
    if (m_pMap) {
        SpareMapping::instance().give(m_pMap, m_nMapLength);
        m_pMap = nullptr;
    }
}
