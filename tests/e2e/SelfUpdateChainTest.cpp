// The whole self-update chain, from an installed folder that carries the operator's public key: the
// operator publishes a newer client (a new launcher, a new updater and changed data files) with the release
// tool, signed, handing on a next key; the launcher checks the signature, downloads the files, records the
// version and the next key and hands over to the updater, which stops the launcher and the helper, swaps
// the files (its own too) and starts the new launcher. Then the chain's interruptions: an updater killed in
// its pass, and two launchers started together.

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

#include "Command.h"
#include "DesktopWindows.h"
#include "NamedProcess.h"
#include "Processes.h"
#include "SystemFixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using SelfUpdateChainTest = SystemFixture;
using testsupport::readFile;
using testsupport::waitFor;

// The files the update replaces, and the configuration that records its version and key, left out.
std::map<std::string, std::string> withoutUpdated(std::map<std::string, std::string> files)
{
    for (const char* name : {"loader", "notice.txt", "updater", "zz-last.dat", "cfgdata.s3db"}) {
        files.erase(name);
    }
    return files;
}

TEST_F(SelfUpdateChainTest, NewLauncherAndDataFileAreInstalledAndTheNewLauncherRuns)
{
    const std::string& folder = m_install.folder();
    testsupport::writeFile(m_install.file("notice.txt"), "notice of 1.0.0\n");
    testsupport::writeFile(m_install.file("zz-last.dat"), "last of 1.0.0\n");
    const auto filesBefore = m_install.programFiles();
    // The new programs are this build's with bytes appended: they run, and they are told apart by them.
    const std::string newLauncher = readFile(m_install.file("loader")) + "\nbuild 1.0.1\n";
    const std::string newUpdater = readFile(m_install.file("updater")) + "\nbuild 1.0.1\n";
    const std::string newNotice = "notice of 1.0.1\n";
    // The update files are held by the site until the dialog's step has been looked at, however long the
    // test takes on a loaded machine (well within the launcher's 30 s stall time).
    const std::string release = m_temp.file("release-update-files");
    startSite({"--hold", "/update/1.0.1/:" + release});
    // The updater replaces itself in the middle of its pass: zz-last.dat comes after it.
    m_install.setUpdateKey(makeReleaseKey("release.key"));
    const std::string nextKey = makeReleaseKey("next.key");
    m_siteFolder.publishRelease(m_install.releaseTool(), "1.0.1",
                                {{"loader", newLauncher},
                                 {"notice.txt", newNotice},
                                 {"updater", newUpdater},
                                 {"zz-last.dat", "last of 1.0.1\n"}},
                                m_temp.file("release.key"), m_temp.file("next.key"));
    // Programs called like listed files, started from another folder: the update must not end them.
    const std::string elsewhere = m_temp.file("elsewhere");
    fs::create_directory(elsewhere);
    testsupport::NamedProcess strangerLauncher(elsewhere, "loader");
    testsupport::NamedProcess strangerData(elsewhere, "zz-last.dat");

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
    for (const char* file : {"loader", "notice.txt", "updater", "zz-last.dat"}) {
        EXPECT_EQ(m_site->served(std::string("/update/1.0.1/") + file), 1) << file;
    }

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

    // The files: all replaced, nothing else changed, nothing left over, the version recorded.
    EXPECT_TRUE(readFile(m_install.file("loader")) == newLauncher);
    EXPECT_TRUE(readFile(m_install.file("updater")) == newUpdater);
    EXPECT_EQ(readFile(m_install.file("notice.txt")), newNotice);
    EXPECT_EQ(readFile(m_install.file("zz-last.dat")), "last of 1.0.1\n");
    EXPECT_TRUE(strangerLauncher.running());
    EXPECT_TRUE(strangerData.running());
    EXPECT_EQ(withoutUpdated(m_install.programFiles()), withoutUpdated(filesBefore));
    EXPECT_TRUE(m_install.updateLeftovers().empty());
    EXPECT_EQ(m_install.installedVersion(), "1.0.1");
    EXPECT_EQ(m_install.updateKey(), nextKey);
    EXPECT_EQ(testsupport::readFile(m_install.file("log/loader.log")).find("refused"), std::string::npos);
    EXPECT_EQ(::access(m_install.file("loader").c_str(), X_OK), 0) << "the new launcher lost its execute bit";
}

// An updater killed in the middle of its pass (log-out, power cut, out of memory) leaves some files new
// and the rest waiting, with the new version already recorded. The next start, against a site that offers
// nothing newer, hands the waiting files over to the updater first and ends with every file new.
TEST_F(SelfUpdateChainTest, AnUpdaterKilledInItsPassIsFinishedByTheNextStart)
{
    const std::string& folder = m_install.folder();
    startSite();
    m_install.configure(m_site->base(), "1.0.1");
    const std::string newLauncher = readFile(m_install.file("loader")) + "\nbuild 1.0.1\n";
    const std::vector<std::string> dataFiles{"aa-first.dat", "mm-prog", "zz-last.dat"};

    // The pass goes in byte order: aa-first.dat, loader, then mm-prog, whose running program it stops and
    // then pauses; the updater is killed in that pause, before zz-last.dat. A loaded machine may let the
    // pass run on before the kill lands: then the folder is laid out again.
    bool bKilledInThePass = false;
    for (int attempt = 0; attempt < 5 && !bKilledInThePass; ++attempt) {
        endProcessesIn(folder);
        for (const std::string& name : dataFiles) {
            fs::remove(m_install.file(name));
            testsupport::writeFile(m_install.file(name + ".update"), "new " + name + "\n");
        }
        testsupport::writeFile(m_install.file("aa-first.dat"), "old\n");
        testsupport::writeFile(m_install.file("zz-last.dat"), "old\n");
        testsupport::writeFile(m_install.file("loader.update"), newLauncher);
        fs::permissions(m_install.file("loader.update"), fs::perms::owner_all);
        testsupport::NamedProcess program(folder, "mm-prog");
        ASSERT_TRUE(testsupport::waitFor([&] { return programOf(program.pid()) == m_install.file("mm-prog"); }));

        const pid_t updater = spawnProgram({m_install.file("updater")}, folder, m_temp.file("updater.log"));
        ASSERT_TRUE(program.reap()) << "the updater did not stop the program of a listed file";
        ::kill(updater, SIGKILL);
        ASSERT_NE(waitChild(updater, 60000), -1);
        bKilledInThePass = readFile(m_install.file("zz-last.dat")) == "old\n";
    }
    ASSERT_TRUE(bKilledInThePass) << "the kill never landed in the pass";
    EXPECT_EQ(readFile(m_install.file("aa-first.dat")), "new aa-first.dat\n");
    EXPECT_TRUE(readFile(m_install.file("loader")) == newLauncher);
    EXPECT_FALSE(m_install.updateLeftovers().empty());

    // The player starts the client again: the launcher hands over before its update check, and the
    // launcher the updater starts finds nothing newer and shows the main window.
    startLauncher();
    ASSERT_NE(waitLauncherExit(kWindowTimeoutMs), -1) << "the launcher did not hand over";
    ASSERT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs));
    for (const std::string& name : dataFiles) {
        EXPECT_EQ(readFile(m_install.file(name)), "new " + name + "\n") << name;
    }
    EXPECT_TRUE(readFile(m_install.file("loader")) == newLauncher);
    EXPECT_TRUE(m_install.updateLeftovers().empty());
    EXPECT_EQ(m_install.installedVersion(), "1.0.1");
    // Only the launcher that the updater started asked the site.
    EXPECT_EQ(m_site->served("/update/update.ini?"), 1);
    EXPECT_FALSE(desktop::isShown(kUpdateTitle));
}

// Two launchers started together against a slow site: one of them checks and downloads while the other
// goes on with the installed client, so no download cuts into another's files, and what is installed is
// what the site serves.
TEST_F(SelfUpdateChainTest, TwoLaunchersAtOnceInstallTheServedFiles)
{
    const std::string& folder = m_install.folder();
    testsupport::writeFile(m_install.file("notice.txt"), "notice of 1.0.0\n");
    const std::string newLauncher = readFile(m_install.file("loader")) + "\nbuild 1.0.1\n";
    const std::string newNotice = "notice of 1.0.1\n";
    startSite({"--throttle", "/update/1.0.1/:4000000"});
    m_siteFolder.offerVersion("1.0.1", {{"loader", newLauncher}, {"notice.txt", newNotice}});

    startLauncher();
    const pid_t second = m_install.startLauncher(m_temp.file("launcher2.log"));

    // The end: a launcher runs from the new file, every file is the served one, nothing is left over.
    const auto newLauncherRuns = [&] {
        for (const pid_t pid : processesIn("loader", folder)) {
            if (programOf(pid) == m_install.file("loader") && readFile(m_install.file("loader")) == newLauncher) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitFor(newLauncherRuns, 2 * kWindowTimeoutMs)) << "no launcher runs the new file";
    ASSERT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs));
    EXPECT_EQ(readFile(m_install.file("notice.txt")), newNotice);
    EXPECT_TRUE(m_install.updateLeftovers().empty());
    EXPECT_EQ(m_install.installedVersion(), "1.0.1");
    // One download only.
    EXPECT_EQ(m_site->served("/update/1.0.1/loader"), 1);
    EXPECT_EQ(m_site->served("/update/1.0.1/notice.txt"), 1);
    endProcessesIn(folder);
    waitChild(second, 60000);
}

} // namespace
} // namespace e2e
