#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace bench {

// The built quorrel in a temporary installation folder, as an installation leaves it: the program and its
// two libraries copied from the folder this benchmark was built into, cfgdata.s3db and resdata.s3db made
// by zanthora-db, and the cache folder res/. A process named "loader" (a copy of sleep) runs beside it so
// that the service does not end by itself.
//
// The service binds its fixed ports, so only one installation may run at a time on the machine: start
// refuses when the resource port is taken (another benchmark, the test suite, a running quorrel).
class HelperInstallation
{
public:
    static constexpr uint16_t kResourcePort = 8490;

    HelperInstallation();
    // Stops what still runs; the folder goes with everything in it.
    ~HelperInstallation();
    HelperInstallation(const HelperInstallation&) = delete;
    HelperInstallation& operator=(const HelperInstallation&) = delete;

    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& strName) const { return m_folder.file(strName); }

    // A file in the cache as a finished download leaves it: res/<name> and its version row.
    void cacheFile(const std::string& strName, const std::string& strContent, const std::string& strVersion);
    // Version rows (cache path such as res/a.swf, version), all in one transaction.
    void recordVersions(const std::vector<std::pair<std::string, std::string>>& vecRows);

    // Starts the launcher stand-in and the service, and returns once the resource port accepts.
    void start();
    pid_t helperPid() const;
    // Ends the launcher stand-in and waits for the service to end by itself: its exit status, or -1 when it
    // had to be killed.
    int stop(int nTimeoutMs = 5000);
    // What the service wrote on its standard output and error so far.
    std::string output() const;

private:
    void runTool(const std::vector<std::string>& vecArgs);

    TempFolder m_folder;
    std::string m_strStageDir;
    std::unique_ptr<ChildProcess> m_pLoader;
    std::unique_ptr<ChildProcess> m_pHelper;
};

// The folder this program lives in: the build's stage folder, beside quorrel and its libraries.
std::string programFolder();

} // namespace bench
