#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace bench {

// The built launcher in a temporary installation folder, as an installation leaves it: loader, quorrel,
// updater and the two libraries copied from the folder this benchmark was built into, cfgdata.s3db made by
// zanthora-db for a site and the installed version 1.0.0 with the platform "demo", an empty resdata.s3db.
// The launcher starts quorrel itself, which ends by itself once the launcher has ended.
//
// The launcher and quorrel are found and stopped by name on this machine (quorrel binds fixed ports, and
// a launcher does not start a second quorrel), so only one installation may run at a time.
//
// For the helper to be reaped here once it is orphaned, the benchmark makes itself a child subreaper.
class LauncherInstallation
{
public:
    explicit LauncherInstallation(const std::string& strSiteBase);
    // Stops what still runs; the folder goes with everything in it.
    ~LauncherInstallation();
    LauncherInstallation(const LauncherInstallation&) = delete;
    LauncherInstallation& operator=(const LauncherInstallation&) = delete;

    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& strName) const { return m_folder.file(strName); }

    // Starts the launcher and returns at once. Throws when a quorrel already runs on this machine (the
    // launcher would then start none and the round would not be the usual start).
    void start();
    pid_t launcherPid() const;
    // False once the launcher has ended.
    bool running();
    // The quorrel this launcher started (a process of that name working in this folder); 0 while none runs.
    pid_t helperPid() const;

    struct Stopped
    {
        int nLauncherStatus = -1;     // -1: it had to be killed
        bool bHelperStarted = false;  // a quorrel of this folder ran when the launcher was asked to end
        int nHelperStatus = -1;       // -1: none was started, or it had to be killed
        double dHelperEndSeconds = 0; // from the launcher's end to the helper's
    };
    // Ends the launcher as a desktop session does (SIGTERM), waits for it and its web-engine processes,
    // then for the helper to end by itself.
    Stopped stop();
    // What the launcher wrote on its standard output and error so far.
    std::string output() const;

private:
    void runTool(const std::vector<std::string>& vecArgs);

    TempFolder m_folder;
    std::string m_strStageDir;
    std::unique_ptr<ChildProcess> m_pLauncher;
};

} // namespace bench
