#include "Socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <sys/uio.h>

#include "IoThread.h"
#include "Net.h"

namespace {

// recv reads at most this much per call into the connection's reused buffer.
constexpr size_t kRecvChunk = size_t(64) << 10;
// Sends are held while the held bytes stay within this size.
constexpr size_t kHoldLimit = 1024;
// Queued sends share blocks of this size; a larger remainder gets a block of its own size.
constexpr size_t kSmallBlock = size_t(256) << 10;
// A large remainder is copied and handed to the I/O thread in steps of this size, so the I/O thread writes
// the first steps while the later ones are still being copied.
constexpr size_t kCopyStep = size_t(4) << 20;
// A file block is written in steps of at most this size, so one connection's file cannot keep the I/O thread
// from the others for long when its peer reads fast.
constexpr size_t kFileStep = size_t(4) << 20;
// Held bytes lie in at most two blocks; one more part for the new send.
constexpr size_t kMaxParts = 3;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

Socket::Socket(UniqueFd fd, IoThread& ioThread, Net& net) : m_ioThread(ioThread), m_net(net), m_fd(std::move(fd)) {}

// Runs once the I/O thread can no longer reach this object (Net::retire) or after it has ended, so no lock is
// needed; the members close the descriptor and free the blocks.
Socket::~Socket() = default;

bool Socket::isValid()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    {
        MutexLock lock(m_mutex);
        if (m_bReleased || m_bBroken) {
            return false;
        }
    }
    if (m_bPeerClosed) {
        return false;
    }
    // Peek instead of trusting a hang-up flag: bytes the peer sent before closing must still be read first.
    char byte = 0;
    for (;;) {
        const ssize_t count = ::recv(m_fd.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (count > 0) {
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && wouldBlock(errno)) {
            return true;
        }
        m_bPeerClosed = true;
        return false;
    }
}

const char* Socket::recv(uint32_t* length)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    if (length) {
        *length = 0;
    }
    if (m_bPeerClosed || m_bReleased) {
        return nullptr;
    }
    if (!m_pRecvBuffer) {
        m_pRecvBuffer.reset(new char[kRecvChunk + 1]);
    }
    ssize_t count = 0;
    do {
        count = ::recv(m_fd.get(), m_pRecvBuffer.get(), kRecvChunk, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        m_pRecvBuffer[count] = '\0';
        if (length) {
            *length = static_cast<uint32_t>(count);
        }
        return m_pRecvBuffer.get();
    }
    if (count == 0 || !wouldBlock(errno)) {
        m_bPeerClosed = true;
    }
    return nullptr;
}

int32_t Socket::send(const char* data, uint32_t length)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    if (length == 0) {
        return 0;
    }
    if (!data) {
        return -1;
    }
    std::list<SendBlock> garbage; // declared before the lock, so it is freed after the lock is let go
    MutexLock lock(m_mutex);
    if (m_bReleased || m_bBroken) {
        return -1;
    }
    if (ioThreadEngagedLocked()) {
        return queueLocked(lock, data, length) ? 0 : -1;
    }
    if (m_nPending == 0) {
        recycleDrainedLocked(garbage);
    }
    if (m_nPending + length <= kHoldLimit) {
        return holdLocked(data, length) ? 0 : -1;
    }
    size_t written = 0;
    if (!writeDirectLocked(lock, data, length, written)) {
        return -1;
    }
    if (written < length) {
        return queueLocked(lock, data + written, length - written) ? 0 : -1;
    }
    return 0;
}

int32_t Socket::sendFile(int fd, uint32_t length)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    UniqueFd file(fd);
    if (length == 0) {
        return 0;
    }
    MutexLock lock(m_mutex);
    if (m_bReleased || m_bBroken || !file.valid()) {
        return -1;
    }
    // Behind everything sent before, held bytes included; the I/O thread writes the file as the peer reads, and
    // later sends queue behind it.
    try {
        m_listSend.emplace_back(std::move(file), length);
    } catch (const std::bad_alloc&) {
        markBrokenLocked();
        return -1;
    }
    m_nPending += length;
    armLocked();
    return m_bBroken ? -1 : 0;
}

void Socket::release()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    std::list<SendBlock> garbage;
    {
        MutexLock lock(m_mutex);
        if (m_bReleased) {
            return;
        }
        m_bReleased = true;
        // While the I/O thread is inside a write it still uses the descriptor and the front block; it closes the
        // connection itself when the write returns.
        if (!m_bWriting) {
            closeLocked(garbage);
        }
    }
    m_pRecvBuffer.reset();
    garbage.clear();
    m_net.retire(this); // may free this object: nothing after it
}

uint64_t Socket::queuedBytes()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    MutexLock lock(m_mutex);
    // A file block holds a descriptor, not its bytes: it weighs the same whatever its size.
    uint64_t queued = m_nPending;
    for (const SendBlock& block : m_listSend) {
        if (block.fromFile() && !block.drained()) {
            queued = queued - block.pendingSize() + kQueuedFileWeight;
        }
    }
    return queued;
}

void Socket::close()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    std::list<SendBlock> garbage;
    MutexLock lock(m_mutex);
    if (m_bReleased) {
        return;
    }
    markBrokenLocked();
    // The queue goes at once, unless the I/O thread is writing from its front block right now; then it goes
    // at release.
    if (!m_bWriting) {
        garbage.splice(garbage.end(), m_listSend);
        m_oSpare.reset();
        m_nPending = 0;
    }
}

void Socket::onWritable()
{
    m_ioThread.assertInIoThread(__PRETTY_FUNCTION__);
    std::list<SendBlock> garbage;
    MutexLock lock(m_mutex);
    // A stale event while the main thread writes directly: it queues and arms whatever is left itself.
    if (!m_bWriting) {
        writeQueueLocked(lock, garbage);
    }
}

void Socket::onHoldExpired()
{
    m_ioThread.assertInIoThread(__PRETTY_FUNCTION__);
    std::list<SendBlock> garbage;
    MutexLock lock(m_mutex);
    m_bHoldScheduled = false;
    // Engaged already: the held bytes go out with the queue they now belong to.
    if (!ioThreadEngagedLocked()) {
        writeQueueLocked(lock, garbage);
    }
}

bool Socket::holdLocked(const char* data, size_t length)
{
    try {
        while (length > 0) {
            SendBlock& tail = tailWithRoomLocked(length);
            const size_t step = std::min(tail.roomSize(), length);
            std::memcpy(tail.room(), data, step); // at most kHoldLimit bytes: no need to let the lock go
            tail.commit(step);
            m_nPending += step;
            data += step;
            length -= step;
        }
        if (!m_bHoldScheduled) {
            m_ioThread.holdExpiresLater(this);
            m_bHoldScheduled = true;
        }
    } catch (const std::bad_alloc&) {
        markBrokenLocked();
        return false;
    }
    return true;
}

bool Socket::writeDirectLocked(MutexLock& lock, const char* data, size_t length, size_t& written)
{
    // Held bytes first, then the new ones, in one call. One call only, so a fast reader cannot keep the caller
    // here.
    iovec parts[kMaxParts];
    size_t count = 0;
    for (const SendBlock& block : m_listSend) {
        if (block.drained()) {
            continue;
        }
        if (count == kMaxParts - 1 || block.fromFile()) {
            // Cannot happen: held bytes stay far below a block's size, and a file block keeps the I/O thread
            // engaged until it is written. The caller queues the new bytes behind.
            written = 0;
            return true;
        }
        parts[count++] = iovec{const_cast<char*>(block.pending()), block.pendingSize()};
    }
    parts[count++] = iovec{const_cast<char*>(data), length};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;

    const int fd = m_fd.get();
    m_bWriting = true;
    ssize_t sent = 0;
    int error = 0;
    {
        MutexUnlock unlocked(lock, m_mutex);
        do {
            sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        error = errno;
    }
    m_bWriting = false;

    if (sent < 0) {
        if (!wouldBlock(error)) {
            markBrokenLocked();
            return false;
        }
        sent = 0;
    }
    size_t left = static_cast<size_t>(sent);
    for (SendBlock& block : m_listSend) {
        const size_t taken = std::min(left, block.pendingSize());
        block.consume(taken);
        m_nPending -= taken;
        left -= taken;
    }
    // The kernel takes the parts in order: a new byte written means every held byte went before it.
    written = left;
    return true;
}

bool Socket::queueLocked(MutexLock& lock, const char* data, size_t length)
{
    try {
        while (length > 0) {
            SendBlock& tail = tailWithRoomLocked(length);
            const size_t step = std::min({tail.roomSize(), length, kCopyStep});
            char* target = tail.room();
            // The copy runs without the lock: the I/O thread only reads committed bytes, and it never retires
            // the last block while that block still has room.
            {
                MutexUnlock unlocked(lock, m_mutex);
                tail.prepare(target, step);
                std::memcpy(target, data, step);
            }
            if (m_bBroken) {
                return false;
            }
            tail.commit(step);
            m_nPending += step;
            data += step;
            length -= step;
            armLocked();
        }
    } catch (const std::bad_alloc&) {
        // Dropping bytes from the middle of the stream would corrupt it: end the connection instead.
        markBrokenLocked();
        return false;
    }
    return true;
}

void Socket::writeQueueLocked(MutexLock& lock, std::list<SendBlock>& garbage)
{
    m_bArmed = true; // engaged: sends queue behind what this thread writes
    for (;;) {
        if (m_bReleased || m_bBroken || !m_fd.valid()) {
            m_bArmed = false;
            return;
        }
        SendBlock* front = frontPendingLocked(garbage);
        if (!front) {
            m_bArmed = false; // the next send writes directly again
            return;
        }
        // Taken under the lock: the main thread may be committing more bytes to this block meanwhile.
        const size_t size = front->fromFile() ? std::min(front->pendingSize(), kFileStep) : front->pendingSize();
        const int fd = m_fd.get();
        m_bWriting = true;
        ssize_t count = 0;
        int error = 0;
        {
            MutexUnlock unlocked(lock, m_mutex);
            garbage.clear(); // unmapping a large block takes a while: not under the lock
            count = front->writeTo(fd, size);
            error = errno;
        }
        m_bWriting = false;
        if (m_bReleased) {
            closeLocked(garbage);
            m_bArmed = false;
            return;
        }
        if (count < 0) {
            if (error == EINTR) {
                continue;
            }
            m_bArmed = false;
            if (wouldBlock(error)) {
                armLocked(); // woken again once the peer has read some
            } else {
                markBrokenLocked();
            }
            return;
        }
        // The front block is still in place: other threads only append while this one writes.
        front->consume(static_cast<size_t>(count));
        m_nPending -= static_cast<size_t>(count);
    }
}

void Socket::armLocked()
{
    if (m_bArmed || m_bBroken || !m_fd.valid()) {
        return;
    }
    if (m_ioThread.armWrite(m_fd.get(), this)) {
        m_bArmed = true;
    } else {
        markBrokenLocked();
    }
}

SendBlock& Socket::tailWithRoomLocked(size_t wanted)
{
    if (!m_listSend.empty() && m_listSend.back().roomSize() > 0) {
        return m_listSend.back();
    }
    if (wanted <= kSmallBlock && m_oSpare) {
        m_listSend.push_back(std::move(*m_oSpare));
        m_oSpare.reset();
    } else {
        m_listSend.emplace_back(std::max(wanted, kSmallBlock));
    }
    return m_listSend.back();
}

SendBlock* Socket::frontPendingLocked(std::list<SendBlock>& garbage)
{
    while (!m_listSend.empty()) {
        SendBlock& front = m_listSend.front();
        if (!front.drained()) {
            return &front;
        }
        if (m_listSend.size() == 1 && !front.full()) {
            return nullptr; // the main thread may be copying into its room right now
        }
        retireFrontLocked(garbage);
    }
    return nullptr;
}

void Socket::recycleDrainedLocked(std::list<SendBlock>& garbage)
{
    while (!m_listSend.empty()) {
        retireFrontLocked(garbage);
    }
}

void Socket::retireFrontLocked(std::list<SendBlock>& garbage)
{
    SendBlock& front = m_listSend.front();
    if (!front.mapped() && !front.fromFile() && !m_oSpare) {
        front.reset();
        m_oSpare.emplace(std::move(front));
        m_listSend.pop_front();
        return;
    }
    garbage.splice(garbage.end(), m_listSend, m_listSend.begin());
}

void Socket::markBrokenLocked()
{
    m_bBroken = true;
    // Tell the peer at once: after a failed send nothing more reaches it in order. The queue itself is freed at
    // release, since the main thread may be copying into its last block.
    if (m_fd.valid()) {
        ::shutdown(m_fd.get(), SHUT_RDWR);
    }
}

void Socket::closeLocked(std::list<SendBlock>& garbage)
{
    garbage.splice(garbage.end(), m_listSend);
    m_oSpare.reset();
    m_nPending = 0;
    m_fd.reset();
}
