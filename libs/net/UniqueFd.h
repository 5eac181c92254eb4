/*
 * Holds one descriptor with sole ownership: a move hands it on and leaves the source at -1, copies
 * are refused, and reset or destruction closes it at most once.
 */
#pragma once

#include <unistd.h>

#include <utility>

// Owns one file descriptor and closes it on destruction.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_nFd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // A self-move is skipped; otherwise reset would close the very descriptor that is about to
        // be kept.
        if (this != &other) {
            reset();
            m_nFd = std::exchange(other.m_nFd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_nFd; }
    bool valid() const { return m_nFd >= 0; }
    void reset()
    {
        if (m_nFd >= 0) {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }

private:
    int m_nFd = -1;
};
