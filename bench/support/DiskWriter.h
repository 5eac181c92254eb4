#pragma once

#include <string>
#include <sys/types.h>

namespace bench {

// A second process that keeps the disk busy, as another program's build or copy would: it writes 1 MiB
// blocks to a file in the given folder and flushes each one to the disk (fdatasync), starting over at
// 256 MiB, until it is stopped. Stopped (and its file removed) on destruction.
class DiskWriter
{
public:
    explicit DiskWriter(const std::string& strFolder);
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

private:
    std::string m_strFile;
    pid_t m_nPid = -1;
};

} // namespace bench
