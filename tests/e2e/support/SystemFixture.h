#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "ClientInstallation.h"
#include "DemoSite.h"
#include "NamedProcess.h"
#include "SiteFolder.h"
#include "TempDir.h"

namespace e2e {

// The titles the player sees.
inline const std::string kMainTitle = "Zanthora极速登录器";
inline const std::string kUpdateTitle = "自动更新";
inline const std::string kGameTitle = "Zanthora";

// Generous limits: the web engine's first start on a loaded two-core machine takes seconds, and over a
// minute when the machine runs several test programs beside it; the limit only catches a hang.
constexpr int kWindowTimeoutMs = 180000;

// One installed client and one demo site on 127.0.0.1, both in a temporary folder. Every process the test
// started in the installation folder is ended afterwards; a failed test leaves a screenshot and the
// launcher's output in the build's test folder.
class SystemFixture : public ::testing::Test
{
protected:
    SystemFixture();
    ~SystemFixture() override;

    // Starts the demo site on the copied site folder and points the installation and the platform file at
    // it. extraArgs: the site's pacing options.
    void startSite(const std::vector<std::string>& extraArgs = {});
    // Makes an operator's signing key in the file m_temp/<name> with the installed release tool; returns its
    // public key.
    std::string makeReleaseKey(const std::string& name);
    // Starts the installed launcher (a child of the test) and remembers it.
    pid_t startLauncher();
    // Waits for the launcher started by startLauncher to end; its exit status, or -1 on time-out.
    int waitLauncherExit(int timeoutMs);
    // Starts the installed helper in the installation folder (a child of the test), as a game client
    // would find it running.
    pid_t startHelper();
    // Waits for a child started here to end; the raw wait status, or -1 on time-out.
    static int waitChild(pid_t pid, int timeoutMs);
    // After an update that was refused or failed: the launcher is the one started here (the updater never
    // ran), one helper runs, and the installation is as it was: version 1.0.0, the same program files,
    // nothing left of the update.
    void expectInstalledVersionRuns(pid_t launcher, const std::map<std::string, std::string>& filesBefore);

    void TearDown() override;

    testsupport::TempDir m_temp;
    ClientInstallation m_install;
    SiteFolder m_siteFolder;
    std::unique_ptr<DemoSite> m_site;
    pid_t m_launcher = 0;
};

} // namespace e2e
