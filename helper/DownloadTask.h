#pragma once

#include <cstdint>
#include <string>

class ISocket;

// One transfer waiting for a download worker. Copied between the main thread and the workers; the socket
// is only carried back to the main thread, never used by a worker.
struct DownloadTask
{
    ISocket* pSocket = nullptr;      // the requesting connection
    std::string strLocalPath;        // the resource name as requested, such as ui/main.swf
    std::string strLocalPathWithPre; // the cache path: "res/" followed by the name
    std::string strURL;              // the base address; the download address is strURL + strLocalPath
    std::string strVersion;          // the version text the file is fetched for
    uint32_t nRetry = 0;             // failed transfers so far
    uint64_t nConnection = 0;        // the connection's number (see ResManager::m_mapSocket)
};
