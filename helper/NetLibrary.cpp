/*
 * Holds one dlopen handle: load closes any earlier library first, and unload resets the handle to
 * null.
 */
#include "NetLibrary.h"

#include <dlfcn.h>

NetLibrary::~NetLibrary()
{
    unload();
}

bool NetLibrary::load(const std::string& strPath)
{
    unload();
    // RTLD_LOCAL: the library's own symbols must not satisfy anyone else's lookups.
    m_hModule = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_hModule != nullptr;
}

GetNetFn NetLibrary::getNetFunction() const
{
    if (m_hModule == nullptr) {
        return nullptr;
    }
    // dlsym returns null for a missing export, so callers get null.
    return reinterpret_cast<GetNetFn>(::dlsym(m_hModule, "getNet"));
}

void NetLibrary::unload()
{
    if (m_hModule != nullptr) {
        ::dlclose(m_hModule);
        m_hModule = nullptr;
    }
}
