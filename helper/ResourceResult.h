#pragma once

#include <string>

class ISocket;

// What the main thread answers for one request: the cached file (bSuccess) or the unavailable marker.
struct ResourceResult
{
    ISocket* pSocket = nullptr;
    std::string strLocalPath;        // the name as requested, sent back in the reply
    std::string strLocalPathWithPre; // the cache path the reply reads
    bool bSuccess = false;           // true: the cached file may be sent
};
