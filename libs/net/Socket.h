#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>

#include "SendBlock.h"
#include "net.h"
#include "util/Mutex.h"
#include "util/OwnerThread.h"
#include "util/UniqueResource.h"

class IoThread;
class Net;

// One accepted connection.
//
// Threads: the ISocket operations run on the service's main thread; onWritable and onHoldExpired run on the I/O
// thread. Reading happens on the main thread straight from the kernel.
//
// Sending: a reply is several sends (length, name, length, data). Small sends are held for a moment (at most
// 1 KB together, at most IoThread::kHoldTime) so that they go out with the next larger send in one system call
// and one segment; otherwise the I/O thread writes them when the hold ends. A larger send writes directly what the
// kernel takes at once and queues the rest, which the I/O thread writes out as the peer reads. While the I/O
// thread has bytes to write, every send is queued behind them to keep the order. A file sent with sendFile is
// queued the same way, as a block that the kernel fills from the file while the peer reads, so neither the main
// thread nor the library's memory carries its bytes.
//
// The peer's close: the connection stays valid while bytes the peer sent before closing are still unread, so a
// last request that arrives together with the close is handed out by recv first. It becomes not valid once
// recv has met the end of the stream (or isValid finds it with nothing left to read), once a send fails
// (reset, broken pipe), or once it was released. A peer that only shuts down its sending side counts as
// closed as well; sends still work until the service releases the connection, and bytes still queued then are
// dropped.
class Socket final : public ISocket
{
public:
    // Takes over a connected, non-blocking descriptor. net is told when the socket is released.
    Socket(UniqueFd fd, IoThread& ioThread, Net& net);
    ~Socket() override;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isValid() override;
    const char* recv(uint32_t* length) override;
    // Returns 0 when all bytes were written, held or queued; -1 when the connection can no longer send.
    int32_t send(const char* data, uint32_t length) override;
    // Queues a file block; the I/O thread writes it (see SendBlock). Returns -1 when the connection can no longer
    // send; the descriptor is closed in every case once it is no longer needed.
    int32_t sendFile(int fd, uint32_t length) override;
    // Closes the connection and frees its buffers, then hands the object to the library, which frees it once
    // the I/O thread can no longer reach it (Net::retire).
    void release() override;
    uint64_t queuedBytes() override;
    void close() override;

    // I/O thread: the kernel can take more bytes.
    void onWritable();
    // I/O thread: held small sends have waited long enough.
    void onHoldExpired();

private:
    // All *Locked functions expect m_mutex to be held; those given the lock may let it go for a while.
    bool ioThreadEngagedLocked() const REQUIRES(m_mutex) { return m_bArmed || m_bWriting; }
    bool holdLocked(const char* data, size_t length) REQUIRES(m_mutex);
    bool writeDirectLocked(MutexLock& lock, const char* data, size_t length, size_t& written) REQUIRES(m_mutex);
    bool queueLocked(MutexLock& lock, const char* data, size_t length) REQUIRES(m_mutex);
    void writeQueueLocked(MutexLock& lock, std::list<SendBlock>& garbage) REQUIRES(m_mutex);
    void armLocked() REQUIRES(m_mutex);
    SendBlock& tailWithRoomLocked(size_t wanted) REQUIRES(m_mutex);
    SendBlock* frontPendingLocked(std::list<SendBlock>& garbage) REQUIRES(m_mutex);
    void recycleDrainedLocked(std::list<SendBlock>& garbage) REQUIRES(m_mutex);
    void retireFrontLocked(std::list<SendBlock>& garbage) REQUIRES(m_mutex);
    void markBrokenLocked() REQUIRES(m_mutex);
    void closeLocked(std::list<SendBlock>& garbage) REQUIRES(m_mutex);

    IoThread& m_ioThread;
    Net& m_net;

    // Main thread only.
    std::unique_ptr<char[]> m_pRecvBuffer; // the chunk handed out by recv, reused for every read
    bool m_bPeerClosed = false;            // end of stream or a receive error was seen

    // Guarded by m_mutex. Only the thread that set m_bWriting uses the descriptor for writing meanwhile; the main
    // thread reads and peeks without the lock, and it closes the descriptor, except when the I/O thread is
    // writing at release (then that thread closes it). m_fd and m_bReleased, which the main thread also reads
    // without the lock, carry no GUARDED_BY.
    Mutex m_mutex;
    UniqueFd m_fd;
    // Bytes not yet written, in send order; references stay valid across pushes.
    std::list<SendBlock> m_listSend GUARDED_BY(m_mutex);
    // A drained small block kept for the next held or queued bytes.
    std::optional<SendBlock> m_oSpare GUARDED_BY(m_mutex);
    // Bytes committed to m_listSend and not yet written.
    size_t m_nPending GUARDED_BY(m_mutex) = 0;
    // A thread is writing without the lock (the blocks stay in place).
    bool m_bWriting GUARDED_BY(m_mutex) = false;
    // The I/O thread writes the queue: armed for a write event, or writing.
    bool m_bArmed GUARDED_BY(m_mutex) = false;
    bool m_bHoldScheduled GUARDED_BY(m_mutex) = false; // onHoldExpired is due
    bool m_bBroken GUARDED_BY(m_mutex) = false;        // a send failed; nothing more is written
    bool m_bReleased = false; // written only by the main thread, which may read it without the lock
    // The thread that made the connection (the service's main thread, in accept): the ISocket operations run there.
    OwnerThread m_ownerThread;
};
