/*
 * Builds one test world in a googletest fixture: a temporary folder, an installed client in it, a
 * copied site folder and, after startSite, a running demo site. startSite must run before anything
 * that needs the site's address. startLauncher records the launcher's pid, and waitLauncherExit
 * clears it once the launcher has been reaped. On failure TearDown saves a screenshot and prints
 * the logs. The destructor then kills the installation's processes and reaps the launcher.
 */
#include "SystemFixture.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <sys/wait.h>

#include "Command.h"
#include "DesktopWindows.h"
#include "NamedProcess.h"
#include "Processes.h"

namespace e2e {

// The members are built in the order the header declares them: m_temp first, so its paths exist
// when m_install and m_siteFolder use them.
SystemFixture::SystemFixture() : m_install(m_temp.path()), m_siteFolder(m_temp.file("site")) {}

SystemFixture::~SystemFixture()
{
    // Processes are killed first, so the launcher is by then a zombie that the WNOHANG wait below
    // can reap.
    endProcessesIn(m_install.folder());
    if (m_launcher > 0) {
        ::waitpid(m_launcher, nullptr, WNOHANG);
    }
}

void SystemFixture::startSite(const std::vector<std::string>& extraArgs)
{
    // On a second call the new site starts before the old one is destroyed, which ends the old
    // one.
    m_site = std::make_unique<DemoSite>(m_siteFolder.path(), m_temp.file("site.log"), extraArgs);
    m_siteFolder.pointUpdatesAt(m_site->base());
    // "1.0.0" is the starting version that expectInstalledVersionRuns later checks for.
    m_install.configure(m_site->base(), "1.0.0");
}

std::string SystemFixture::makeReleaseKey(const std::string& name)
{
    const CommandResult made = runCommand({m_install.releaseTool(), "keygen", m_temp.file(name)});
    if (made.status != 0 || made.out.empty()) {
        throw std::runtime_error("zanthora-release keygen failed");
    }
    // Only the first line of the tool's output is returned, which is the public key.
    return made.out.substr(0, made.out.find('\n'));
}

pid_t SystemFixture::startLauncher()
{
    m_launcher = m_install.startLauncher(m_temp.file("launcher.log"));
    return m_launcher;
}

int SystemFixture::waitLauncherExit(int timeoutMs)
{
    // When the wait times out with -1, m_launcher is kept, so the destructor can still reap the
    // launcher.
    const int nStatus = waitChild(m_launcher, timeoutMs);
    if (nStatus != -1) {
        m_launcher = 0;
    }
    return nStatus;
}

void SystemFixture::expectInstalledVersionRuns(pid_t launcher, const std::map<std::string, std::string>& filesBefore)
{
    const std::string& folder = m_install.folder();
    // A child the launcher forks (to start the helper) bears its name until it runs its own program.
    EXPECT_TRUE(testsupport::waitFor([&] { return processesIn("loader", folder) == std::vector<pid_t>{launcher}; }))
        << "the updater ran";
    // The helper gets the window time-out because it may start slowly on a loaded machine.
    EXPECT_TRUE(testsupport::waitFor([&] { return processesIn("quorrel", folder).size() == 1; }, kWindowTimeoutMs));
    EXPECT_EQ(m_install.installedVersion(), "1.0.0");
    // The program files must be equal, name by name and content by content, to the snapshot taken
    // before the update.
    EXPECT_EQ(m_install.programFiles(), filesBefore);
    EXPECT_TRUE(m_install.updateLeftovers().empty());
}

pid_t SystemFixture::startHelper()
{
    return spawnProgram({m_install.file("quorrel")}, m_install.folder(), m_temp.file("helper.log"));
}

int SystemFixture::waitChild(pid_t pid, int timeoutMs)
{
    int nStatus = -1;
    // If waitFor times out, nStatus stays -1. Otherwise it holds the raw wait status, which the
    // caller decodes.
    testsupport::waitFor([&] { return ::waitpid(pid, &nStatus, WNOHANG) == pid; }, timeoutMs);
    return nStatus;
}

void SystemFixture::TearDown()
{
    // Only a failed test leaves a screenshot and logs.
    if (!HasFailure()) {
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterized names contain '/': suite "Cases/X" with test "T/Y" gives "Cases-X-T-Y", a
    // plain file name.
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string shot = std::string(ZQ_BUILD_DIR) + "/tests/e2e-" + name + ".png";
    desktop::screenshot(shot);
    std::cerr << "screenshot: " << shot << "\n";
    // Only the logs that exist are printed, so a test that never started the site prints no
    // site.log.
    for (const char* log : {"launcher.log", "site.log"}) {
        if (testsupport::fileExists(m_temp.file(log))) {
            std::cerr << "---- " << log << "\n" << testsupport::readFile(m_temp.file(log)) << "\n";
        }
    }
}

} // namespace e2e
