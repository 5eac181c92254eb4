#pragma once

#include <cstdint>
#include <string>

class ISocket;

// What the main thread answers for one request: the cached file (bSuccess) or the unavailable marker.
struct ResourceResult
{
    ISocket* pSocket = nullptr;
    std::string strLocalPath;        // the name as requested, sent back in the reply
    std::string strLocalPathWithPre; // the cache path the reply reads
    bool bSuccess = false;           // true: the cached file may be sent
    // The version the file is sent for; empty when the request named none. The reply sends the marker
    // instead when the cache file no longer holds this version by the time it is read.
    std::string strVersion;
    // True for the result of a transfer, which ends the path's in-flight mark; false for a request
    // answered at once (a cache hit or a refused name), which leaves any mark alone.
    bool bEndsTransfer = true;
    // The connection's number: a socket object freed after its connection closed may come back for a new
    // connection at the same address, which must not get the old connection's replies.
    uint64_t nConnection = 0;
};
