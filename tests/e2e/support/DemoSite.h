#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// The demo game site (the built demo-site program) serving a folder on a port of 127.0.0.1 chosen by the
// system. It prints one line per request ("<status> <method> <target>"), which the test reads back.
class DemoSite
{
public:
    // extraArgs: pacing options such as {"--throttle", "/update/:1000000"}.
    DemoSite(const std::string& root, const std::string& logFile, const std::vector<std::string>& extraArgs = {});
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    int port() const { return m_nPort; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    // How many finished requests had a target starting with targetPrefix and the given status.
    int served(const std::string& targetPrefix, int status = 200) const;
    // How many finished requests had a target starting with targetPrefix, whatever their status.
    int requested(const std::string& targetPrefix) const;
    std::string log() const;
    // Ends the site at once, as a server that goes away does: open connections are cut.
    void kill();

private:
    std::string m_strLogFile;
    pid_t m_pid = 0;
    int m_nPort = 0;
};

} // namespace e2e
