#pragma once

#include <cstddef>
#include <string>

// Whole-file reading and writing for the small files around an update: update.ini, its signature and the
// release tool's key.

// The whole content of path; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Writes all size bytes of data to the open descriptor fd, across short writes and interrupted calls;
// false on the first failed write (errno tells why).
bool WriteAllToFd(int fd, const char* data, std::size_t size);
