// An update that cannot complete: the site stalls in the middle of a file, answers 404 for one of the
// files, or goes away in the middle of a download. Every time the launcher comes up with the installed
// version, with no ".update" or partial file left and no installed file changed.

#include <functional>

#include "DesktopWindows.h"
#include "SystemFixture.h"

namespace e2e {
namespace {

using testsupport::readFile;
using testsupport::waitFor;

struct UpdateFault
{
    const char* name;
    std::vector<std::string> siteArgs;
    std::vector<std::string> unpublished;
    // A request the site must have answered with 404, or "".
    std::string missingTarget;
    // Runs while the download is under way, with the test's site and installation.
    std::function<void(DemoSite&, const ClientInstallation&)> during;
};

void nothing(DemoSite&, const ClientInstallation&) {}

// Waits until part of the first file has arrived, then ends the site at once.
void siteGoesAway(DemoSite& site, const ClientInstallation& installation)
{
    ASSERT_TRUE(waitFor([&] { return !installation.updateLeftovers().empty(); }, kWindowTimeoutMs));
    site.kill();
}

class UpdateFaultsTest : public SystemFixture, public ::testing::WithParamInterface<UpdateFault>
{
};

TEST_P(UpdateFaultsTest, LauncherComesUpWithTheInstalledVersionAndNothingHalfInstalled)
{
    const UpdateFault& fault = GetParam();
    testsupport::writeFile(m_install.file("notice.txt"), "notice of 1.0.0\n");
    const std::string newLauncher = readFile(m_install.file("loader")) + "\nbuild 1.0.1\n";
    // The files are held by the site until the test has seen the update dialog: a dialog that ended in a
    // moment could be missed on a loaded machine.
    const std::string release = m_temp.file("release-update-files");
    std::vector<std::string> siteArgs = fault.siteArgs;
    siteArgs.insert(siteArgs.end(), {"--hold", "/update/1.0.1/:" + release});
    startSite(siteArgs);
    m_siteFolder.offerVersion("1.0.1", {{"loader", newLauncher}, {"notice.txt", "notice of 1.0.1\n"}},
                              fault.unpublished);
    const auto filesBefore = m_install.programFiles();

    const pid_t launcher = startLauncher();
    ASSERT_TRUE(desktop::waitShown(kUpdateTitle, kWindowTimeoutMs));
    testsupport::writeFile(release, "");
    ASSERT_NO_FATAL_FAILURE(fault.during(*m_site, m_install));

    // A stalled transfer is given up after 30 s without a byte.
    ASSERT_TRUE(desktop::waitShown(kMainTitle, 90000)) << "no main window after the failed update";
    // The desktop may still be taking the closed dialog away as the main window comes.
    EXPECT_TRUE(desktop::waitHidden(kUpdateTitle, kWindowTimeoutMs));
    expectInstalledVersionRuns(launcher, filesBefore);
    if (!fault.missingTarget.empty()) {
        EXPECT_EQ(m_site->served("/update/1.0.1/loader"), 1);
        EXPECT_EQ(m_site->served(fault.missingTarget, 404), 1);
    }
}

const UpdateFault kFaults[] = {
    {"SiteStallsInTheMiddleOfAFile", {"--stall", "/update/1.0.1/"}, {}, "", nothing},
    {"SecondFileIsMissing", {}, {"notice.txt"}, "/update/1.0.1/notice.txt", nothing},
    // The site sends half of the first file and then holds it, so that it ends in the middle of that file
    // however long the test takes to get there.
    {"SiteGoesAwayInTheMiddleOfAFile", {"--stall", "/update/1.0.1/"}, {}, "", siteGoesAway},
};

INSTANTIATE_TEST_SUITE_P(Faults, UpdateFaultsTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<UpdateFault>& info) { return info.param.name; });

} // namespace
} // namespace e2e
