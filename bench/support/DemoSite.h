#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace bench {

// The built demo-site serving a folder on 127.0.0.1, on a port the system chooses. Stopped on destruction.
// The site prints one line per request once it has answered it ("200 GET /mini.html"), so a benchmark can
// follow what a program asks for, and when.
class DemoSite
{
public:
    // Starts the demo-site beside this program. Throws when it does not come up.
    explicit DemoSite(const std::string& strRoot);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    uint16_t port() const { return m_nPort; }
    // http://127.0.0.1:<port>, without a trailing '/'.
    std::string base() const;
    // The request lines printed since the last call ("200 GET /mini.html"), in order.
    std::vector<std::string> newRequests();

private:
    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_pProcess;
    uint16_t m_nPort = 0;
    std::size_t m_nReadUpTo = 0; // bytes of the output already handed out
};

} // namespace bench
