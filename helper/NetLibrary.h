#pragma once

#include <string>

#include "net.h"

// Owns the handle of libnet.so while it is loaded. The library is opened by absolute path: the system
// may hold an unrelated libnet.so on its search path. Unloaded on destruction. Main thread only.
class NetLibrary
{
public:
    NetLibrary() = default;
    ~NetLibrary();
    NetLibrary(const NetLibrary&) = delete;
    NetLibrary& operator=(const NetLibrary&) = delete;

    // Loads the library at strPath (unloading any earlier one). False when it cannot be loaded.
    bool load(const std::string& strPath);
    // The export getNet, or null when the library is not loaded or does not export it.
    GetNetFn getNetFunction() const;
    void unload();

    // The handle of the loaded library, or null.
    void* handle() const { return m_hModule; }

private:
    void* m_hModule = nullptr;
};
