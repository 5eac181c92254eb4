#include "IoThread.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <vector>

#include "Socket.h"

namespace {

constexpr int kEventsPerWait = 64;

std::runtime_error systemError(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

IoThread::IoThread() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!m_epoll.valid()) {
        throw systemError("epoll_create1");
    }
    if (!m_wake.valid()) {
        throw systemError("eventfd");
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr; // the only registration without a socket
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &event) != 0) {
        throw systemError("epoll_ctl");
    }
    m_thread = std::thread([this] { run(); });
}

IoThread::~IoThread()
{
    m_bStop.store(true);
    wake();
    m_thread.join();
}

bool IoThread::watch(int fd, Socket* socket)
{
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.ptr = socket;
    return ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

bool IoThread::armWrite(int fd, Socket* socket)
{
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLONESHOT;
    event.data.ptr = socket;
    return ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, fd, &event) == 0;
}

void IoThread::holdExpiresLater(Socket* socket)
{
    MutexLock lock(m_mutexHold);
    m_queueHold.emplace_back(Clock::now() + kHoldTime, socket);
    // A thread waiting without a time limit must learn of the first hold; later ones end after it anyway.
    if (m_queueHold.size() == 1) {
        wake();
    }
}

void IoThread::cancelHold(Socket* socket)
{
    MutexLock lock(m_mutexHold);
    for (auto it = m_queueHold.begin(); it != m_queueHold.end();) {
        it = it->second == socket ? m_queueHold.erase(it) : it + 1;
    }
}

void IoThread::wake()
{
    const uint64_t one = 1;
    // A failed write leaves the counter already non-zero, which wakes the thread just the same.
    [[maybe_unused]] ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

void IoThread::run()
{
    m_runThread.bindToCurrent();
    // A file block is written with sendfile, which raises SIGPIPE when the peer has gone (see SendBlock::writeTo).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    epoll_event events[kEventsPerWait];
    while (!m_bStop.load()) {
        m_nPass.fetch_add(1);
        const int count = ::epoll_wait(m_epoll.get(), events, kEventsPerWait, waitTimeout());
        if (count < 0 && errno != EINTR) {
            return; // only a broken epoll descriptor gets here
        }
        for (int i = 0; i < count && !m_bStop.load(); ++i) {
            // A released socket object is freed only after this pass (Net::retire), so a pointer from an event is
            // always safe; the socket itself ignores events that come after it was closed.
            if (events[i].data.ptr) {
                static_cast<Socket*>(events[i].data.ptr)->onWritable();
            } else {
                uint64_t counter = 0;
                [[maybe_unused]] ssize_t got = ::read(m_wake.get(), &counter, sizeof counter);
            }
        }
        if (!m_bStop.load()) {
            expireHolds();
        }
    }
}

int IoThread::waitTimeout()
{
    MutexLock lock(m_mutexHold);
    if (m_queueHold.empty()) {
        return -1;
    }
    const auto left = m_queueHold.front().first - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up: waking before the hold ends would only spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void IoThread::expireHolds()
{
    std::vector<Socket*> expired;
    {
        MutexLock lock(m_mutexHold);
        const auto now = Clock::now();
        while (!m_queueHold.empty() && m_queueHold.front().first <= now) {
            expired.push_back(m_queueHold.front().second);
            m_queueHold.pop_front();
        }
    }
    // Without m_mutexHold: the socket takes its own lock, which ranks before it.
    for (Socket* socket : expired) {
        socket->onHoldExpired();
    }
}
