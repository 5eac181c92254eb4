/*
 * Reads a whole file into a string, and writes a buffer to a descriptor until every byte is out;
 * both return false on failure.
 */
#include "FileBytes.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Only a hard read error fails here, so an empty file gives empty bytes and true.
    if (file.bad()) {
        return false;
    }
    bytes = content.str();
    return true;
}

bool WriteAllToFd(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes ends the loop as a failure instead of retrying it.
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
