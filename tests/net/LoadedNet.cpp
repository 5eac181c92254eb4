/*
 * Loads libnet.so from the stage folder, gets its INet through the exported getNet and starts it.
 * The destructor shuts it down at most once and then unloads the module. The file also holds
 * helpers the net tests share: accepting one connection within a time limit, and a byte pattern
 * that depends on position.
 */
#include "LoadedNet.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

#include "TempDir.h"

LoadedNet::LoadedNet()
{
    const std::string path = testsupport::stageDir() + "/libnet.so";
    // RTLD_NOW resolves every symbol now, so a missing one fails the load rather than a later
    // call.
    m_pHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_pHandle) {
        throw std::runtime_error("cannot load " + path + ": " + ::dlerror());
    }
    auto getNetFn = reinterpret_cast<GetNetFn>(::dlsym(m_pHandle, "getNet"));
    m_pNet = getNetFn ? getNetFn() : nullptr;
    if (!m_pNet) {
        ::dlclose(m_pHandle);
        throw std::runtime_error("libnet.so has no getNet or it returned null");
    }
    m_pNet->startup();
}

LoadedNet::~LoadedNet()
{
    // Shutting down comes before unloading, while the module's code is still mapped.
    shutdown();
    ::dlclose(m_pHandle);
}

IListener* LoadedNet::listen(uint16_t port, int32_t mode)
{
    const ListenParam param{"127.0.0.1", port, mode, 0, 0};
    return m_pNet->listen(&param);
}

void LoadedNet::shutdown()
{
    if (!m_bShutDown) {
        m_bShutDown = true;
        m_pNet->shutdown();
    }
}

ISocket* acceptOne(IListener& listener, std::chrono::milliseconds limit)
{
    ISocket* socket = nullptr;
    // accept fills socket only when it returns true, so on timeout the null stays.
    waitUntil([&] { return listener.accept(&socket); }, limit);
    return socket;
}

// Position 0 gives 0 and position 4096 gives 7, where the first term alone would give 0 again.
char patternByte(uint64_t position)
{
    // The 4 KB page and the 1 MB region take part, so a piece delivered at the wrong place differs.
    return static_cast<char>(position * 31 + (position >> 12) * 7 + (position >> 20) * 13);
}

void fillPattern(char* target, uint64_t position, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        target[i] = patternByte(position + i);
    }
}
