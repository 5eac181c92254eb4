#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace bench {

// Debian's nginx serving a folder on 127.0.0.1, on a port that was free a moment before, with a
// configuration of its own in a temporary folder (nothing of the system's nginx set-up is used or touched).
// Stopped on destruction.
class NginxServer
{
public:
    // Throws when nginx is not installed or does not come up.
    explicit NginxServer(const std::string& strRoot);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    uint16_t port() const { return m_nPort; }
    // http://127.0.0.1:<port>/ followed by strPath.
    std::string url(const std::string& strPath) const;

private:
    TempFolder m_folder;
    uint16_t m_nPort = 0;
    std::unique_ptr<ChildProcess> m_pProcess;
};

} // namespace bench
