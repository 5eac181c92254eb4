#pragma once

#include <cstdio>
#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <utility>

// Owners of the operating system's resources a program opens: a file descriptor, a stdio stream and a
// directory stream. Each closes what it owns when it goes out of scope. Header-only and free of
// allocation, so the net library and the crash handler can use it too.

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
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_nFd, -1); }
    void reset()
    {
        if (m_nFd >= 0) {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }
    // Closes the descriptor and says whether the close succeeded: for a written file, a failed close can
    // be the first report of data that never reached the disk.
    bool close() { return m_nFd < 0 || ::close(std::exchange(m_nFd, -1)) == 0; }

private:
    int m_nFd = -1;
};

struct FileCloser
{
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

struct DirCloser
{
    void operator()(DIR* pDir) const { ::closedir(pDir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// A stdio stream over the descriptor; the descriptor is closed when no stream can be made of it.
inline UniqueFile fileOnDescriptor(UniqueFd fd, const char* mode)
{
    UniqueFile file(::fdopen(fd.get(), mode));
    if (file) {
        fd.release();
    }
    return file;
}
