// The whole self-update chain, from an installed folder that carries the operator's public key: the
// operator publishes a newer client (a new launcher and a changed data file) with the release tool, signed,
// handing on a next key; the launcher checks the signature, downloads both files, records the version and
// the next key and hands over to the updater, which stops the launcher and the helper, swaps the files and
// starts the new launcher.

#include "DesktopWindows.h"
#include "Processes.h"
#include "SystemFixture.h"

#include <csignal>
#include <sys/wait.h>

namespace e2e {
namespace {

using SelfUpdateChainTest = SystemFixture;
using testsupport::readFile;
using testsupport::waitFor;

// The files the update replaces, and the configuration that records its version and key, left out.
std::map<std::string, std::string> withoutUpdated(std::map<std::string, std::string> files)
{
    for (const char* name : {"loader", "notice.txt", "cfgdata.s3db"}) {
        files.erase(name);
    }
    return files;
}

TEST_F(SelfUpdateChainTest, NewLauncherAndDataFileAreInstalledAndTheNewLauncherRuns)
{
    const std::string& folder = m_install.folder();
    testsupport::writeFile(m_install.file("notice.txt"), "notice of 1.0.0\n");
    const auto filesBefore = m_install.programFiles();
    // The new launcher is this build's launcher with bytes appended: it runs, and it is told apart by them.
    const std::string newLauncher = readFile(m_install.file("loader")) + "\nbuild 1.0.1\n";
    const std::string newNotice = "notice of 1.0.1\n";
    // The update files are held by the site until the dialog's step has been looked at, however long the
    // test takes on a loaded machine (well within the launcher's 30 s stall time).
    const std::string release = m_temp.file("release-update-files");
    startSite({"--hold", "/update/1.0.1/:" + release});
    m_install.setUpdateKey(makeReleaseKey("release.key"));
    const std::string nextKey = makeReleaseKey("next.key");
    m_siteFolder.publishRelease(m_install.releaseTool(), "1.0.1", {{"loader", newLauncher}, {"notice.txt", newNotice}},
                                m_temp.file("release.key"), m_temp.file("next.key"));

    const pid_t oldLauncher = startLauncher();

    // Step 1: the update dialog; the helper is not started before the update is done.
    ASSERT_TRUE(desktop::waitShown(kUpdateTitle, kWindowTimeoutMs));
    EXPECT_EQ(processesIn("loader", folder), std::vector<pid_t>{oldLauncher});
    EXPECT_TRUE(processesIn("quorrel", folder).empty());
    EXPECT_FALSE(desktop::isShown(kMainTitle));
    // A helper still running from an earlier session must be stopped by the updater too.
    const pid_t oldHelper = startHelper();
    ASSERT_TRUE(waitFor([&] { return processesIn("quorrel", folder) == std::vector<pid_t>{oldHelper}; }));
    testsupport::writeFile(release, "");

    // Step 2: the old launcher ends, the updater stops the helper and starts the new launcher.
    ASSERT_NE(waitLauncherExit(kWindowTimeoutMs), -1) << "the old launcher did not end";
    const int helperStatus = waitChild(oldHelper, kWindowTimeoutMs);
    ASSERT_NE(helperStatus, -1) << "the updater did not stop the helper";
    EXPECT_TRUE(WIFSIGNALED(helperStatus) && WTERMSIG(helperStatus) == SIGKILL);
    EXPECT_EQ(m_site->served("/update/1.0.1/loader"), 1);
    EXPECT_EQ(m_site->served("/update/1.0.1/notice.txt"), 1);

    // Step 3: the new launcher checks again, finds nothing newer, starts the helper and shows the main window.
    ASSERT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs));
    // A child the launcher forks (to start the helper) bears its name until it runs its own program.
    std::vector<pid_t> launchers;
    ASSERT_TRUE(waitFor([&] { return (launchers = processesIn("loader", folder)).size() == 1; }));
    EXPECT_NE(launchers[0], oldLauncher);
    EXPECT_EQ(programOf(launchers[0]), m_install.file("loader"));
    ASSERT_TRUE(waitFor([&] { return processesIn("quorrel", folder).size() == 1; }, kWindowTimeoutMs));
    EXPECT_NE(processesIn("quorrel", folder)[0], oldHelper);
    EXPECT_EQ(m_site->served("/update/update.ini?"), 2);
    EXPECT_EQ(m_site->served("/update/update.ini.sig?"), 2);
    EXPECT_FALSE(desktop::isShown(kUpdateTitle));

    // The files: both replaced, nothing else changed, nothing left over, the version recorded.
    EXPECT_TRUE(readFile(m_install.file("loader")) == newLauncher);
    EXPECT_EQ(readFile(m_install.file("notice.txt")), newNotice);
    EXPECT_EQ(withoutUpdated(m_install.programFiles()), withoutUpdated(filesBefore));
    EXPECT_TRUE(m_install.updateLeftovers().empty());
    EXPECT_EQ(m_install.installedVersion(), "1.0.1");
    EXPECT_EQ(m_install.updateKey(), nextKey);
    EXPECT_EQ(testsupport::readFile(m_install.file("log/loader.log")).find("refused"), std::string::npos);
    EXPECT_EQ(::access(m_install.file("loader").c_str(), X_OK), 0) << "the new launcher lost its execute bit";
}

} // namespace
} // namespace e2e
