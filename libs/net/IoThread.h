#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>
#include <utility>

#include "util/Mutex.h"
#include "util/OwnerThread.h"
#include "util/UniqueResource.h"

class Socket;

// The library's own thread. It lets connections write what they queued once the kernel can take more
// (Socket::onWritable), so replies reach slow readers without the service calling in, and it ends the short hold
// of small sends (Socket::onHoldExpired). It never reads and never closes a connection on its own.
//
// Every connection is registered one-shot: an event disarms it until the next armWrite, so the thread is woken
// only for connections that have something queued, and only once per arming.
class IoThread
{
public:
    // How long small sends may wait for a following send to go out together with it.
    static constexpr std::chrono::milliseconds kHoldTime{1};

    // Creates the epoll instance and starts the thread; throws std::runtime_error when that fails.
    IoThread();
    // Wakes the thread and waits for it to finish the event it is handling. No socket is called after that.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Registers a connection, disarmed. Main thread. False when the kernel refuses.
    bool watch(int fd, Socket* socket);
    // Asks for one Socket::onWritable call once fd can take more bytes. Either thread, under the socket's lock,
    // never for a closed descriptor (its number may already belong to another connection).
    bool armWrite(int fd, Socket* socket);
    // Asks for one Socket::onHoldExpired call after kHoldTime. Main thread, under the socket's lock, at most once
    // until that call. Throws std::bad_alloc.
    void holdExpiresLater(Socket* socket) EXCLUDES(m_mutexHold);
    // Forgets a pending hold end of a released socket. Main thread.
    void cancelHold(Socket* socket) EXCLUDES(m_mutexHold);
    // The number of the thread's current pass (one wait and the handling of what it returned). A pointer the
    // thread could reach during pass n is out of its reach once pass() is above n. Either thread.
    uint64_t pass() const { return m_nPass.load(); }
    // Wakes the thread, so that it ends its pass. Either thread.
    void nudge() { wake(); }
    // Debug builds: ends the program unless called on the I/O thread (see OwnerThread).
    void assertInIoThread(const char* callerName) const { m_runThread.assertCurrent(callerName); }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    int waitTimeout() EXCLUDES(m_mutexHold);
    void expireHolds() EXCLUDES(m_mutexHold);
    void wake();

    UniqueFd m_epoll;
    UniqueFd m_wake; // eventfd that interrupts epoll_wait: a new first hold, or the thread is to stop
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nPass{0};
    // Guards m_queueHold. Taken after a socket's lock, never before one.
    Mutex m_mutexHold;
    // Pending hold ends in time order (all holds last equally long); one entry per socket at most.
    std::deque<std::pair<Clock::time_point, Socket*>> m_queueHold GUARDED_BY(m_mutexHold);
    OwnerThread m_runThread; // bound to the thread when run starts
    std::thread m_thread;
};
