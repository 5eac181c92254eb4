#pragma once

#include <mutex>

#include "util/ThreadAnnotations.h"

// std::mutex and its guards as the thread-safety analysis sees them (libstdc++'s carry no annotations).
// Each wraps the standard type and costs nothing more.

// A mutex that members can name in GUARDED_BY.
class CAPABILITY("mutex") Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    // For std::unique_lock, which condition variables wait with.
    std::mutex& native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds a Mutex for its scope, like std::unique_lock: it may let the mutex go and take it again, and a
// condition variable waits with it (native()).
class SCOPED_CAPABILITY MutexLock
{
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.native()) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { m_lock.lock(); }
    void unlock() RELEASE() { m_lock.unlock(); }
    std::unique_lock<std::mutex>& native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

// Lets a held MutexLock's mutex go for its scope and takes it again at the end, also when an exception
// leaves the scope.
class SCOPED_CAPABILITY MutexUnlock
{
public:
    MutexUnlock(MutexLock& lock, [[maybe_unused]] Mutex& mutex) RELEASE(mutex) : m_lock(lock)
    {
        m_lock.native().unlock();
    }
    ~MutexUnlock() RELEASE() { m_lock.native().lock(); }
    MutexUnlock(const MutexUnlock&) = delete;
    MutexUnlock& operator=(const MutexUnlock&) = delete;

private:
    MutexLock& m_lock;
};
