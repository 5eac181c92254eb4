#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "HangReport.h"
#include "NamedProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::fileExists;
using testsupport::NamedProcess;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitFor;
using testsupport::writeFile;

namespace {

// The built updater runs in a temporary installation folder, its working folder, as the launcher
// starts it. Its standard output goes to a file so the test can read the printed entries.
struct UpdaterRun
{
    int status = -1;
    std::string output;
};

UpdaterRun runUpdater(const std::string& folder, const std::string& program = testsupport::stageDir() + "/updater")
{
    const std::string outputFile = folder + "/../updater.out";
    testsupport::SpawnOptions options;
    options.folder = folder;
    options.out = testsupport::Redirect::file(outputFile);
    UpdaterRun run;
    {
        testsupport::ChildProcess updater({program}, options);
        if (const std::optional<int> status = updater.waitExit(testsupport::ChildProcess::kHangGuardMs)) {
            run.status = *status;
        } else {
            ADD_FAILURE() << "the updater did not end within the hang guard; "
                          << testsupport::hangReport(updater.pid());
            updater.kill();
        }
    }
    run.output = readFile(outputFile);
    return run;
}

// A new launcher as a script: it records that it ran, and where, then ends.
void writeNewLoader(const std::string& path)
{
    writeFile(path, "#!/bin/sh\npwd > started.tmp && mv started.tmp started\n");
    fs::permissions(path, fs::perms::owner_all);
}

class UpdaterProgramTest : public ::testing::Test
{
protected:
    UpdaterProgramTest() { fs::create_directory(m_installDir); }
    std::string file(const std::string& name) const { return m_installDir + "/" + name; }

    TempDir m_root;
    std::string m_installDir = m_root.file("install");
};

TEST_F(UpdaterProgramTest, StopsBothProgramsSwapsFilesAndStartsTheNewLauncher)
{
    NamedProcess helper(m_installDir, "quorrel");
    NamedProcess launcher(m_installDir, "loader");
    writeNewLoader(file("loader.update"));
    writeFile(file("libgeneral.so"), "old");
    writeFile(file("libgeneral.so.update"), "new");

    const UpdaterRun run = runUpdater(m_installDir);

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(helper.reap());
    EXPECT_TRUE(launcher.reap());
    EXPECT_EQ(readFile(file("libgeneral.so")), "new");
    EXPECT_FALSE(fileExists(file("loader.update")));
    ASSERT_TRUE(waitFor([&] { return fileExists(file("started")); }));
    EXPECT_EQ(readFile(file("started")), fs::canonical(m_installDir).string() + "\n");
    EXPECT_NE(run.output.find(fs::canonical(m_installDir).string() + "/libgeneral.so.update\n"), std::string::npos)
        << run.output;
}

TEST_F(UpdaterProgramTest, StopsOnlyTheFirstOfTwoLaunchers)
{
    NamedProcess first(m_installDir, "loader");
    NamedProcess second(m_installDir, "loader");
    ASSERT_LT(first.pid(), second.pid());

    EXPECT_EQ(runUpdater(m_installDir).status, 1);
    EXPECT_TRUE(first.reap());
    EXPECT_TRUE(second.running());
}

TEST_F(UpdaterProgramTest, AnUpdateOfTheUpdaterItselfInstallsEveryFileAndEndsNothingElse)
{
    // Programs named like listed files but started from another folder, before those of the installation.
    TempDir elsewhere;
    NamedProcess strangerLauncher(elsewhere.path(), "loader");
    NamedProcess strangerUpdater(elsewhere.path(), "updater");
    NamedProcess strangerData(elsewhere.path(), "zz-last.dat");
    NamedProcess launcher(m_installDir, "loader");
    fs::copy_file(testsupport::stageDir() + "/updater", file("updater"));
    writeFile(file("updater.update"), "new updater");
    writeFile(file("aa-first.dat"), "old");
    writeFile(file("aa-first.dat.update"), "new");
    writeFile(file("zz-last.dat"), "old");
    writeFile(file("zz-last.dat.update"), "new");
    writeNewLoader(file("loader.update"));

    // The updater of the installation runs, as the launcher starts it.
    EXPECT_EQ(runUpdater(m_installDir, file("updater")).status, 1);

    EXPECT_TRUE(launcher.reap());
    EXPECT_EQ(readFile(file("updater")), "new updater");
    EXPECT_EQ(readFile(file("aa-first.dat")), "new");
    EXPECT_EQ(readFile(file("zz-last.dat")), "new");
    for (const char* name : {"updater.update", "aa-first.dat.update", "zz-last.dat.update", "loader.update"}) {
        EXPECT_FALSE(fileExists(file(name))) << name;
    }
    EXPECT_TRUE(waitFor([&] { return fileExists(file("started")); }));
    EXPECT_TRUE(strangerLauncher.running());
    EXPECT_TRUE(strangerUpdater.running());
    EXPECT_TRUE(strangerData.running());
}

// Starts argv in folder as user 65534 (through setpriv).
std::unique_ptr<testsupport::ChildProcess> startAsNobody(const std::string& folder, std::vector<std::string> args)
{
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    testsupport::SpawnOptions options;
    options.folder = folder;
    options.searchPath = true;
    return std::make_unique<testsupport::ChildProcess>(args, options);
}

// The player's quorrel is a link to the packaged program, which holds a file capability. The system then
// hides that program's executable from the player's updater (it has fewer privileges), and the stop goes
// by the player's user and the name the program runs under. Granting the capability and starting both as
// a player need root.
TEST_F(UpdaterProgramTest, StopsThePackagedHelperWhoseExecutableIsHidden)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "granting a file capability needs root";
    }
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    TempDir packaged;
    fs::permissions(packaged.path(), open);
    fs::copy_file("/bin/sleep", packaged.file("quorrel"));
    fs::permissions(packaged.file("quorrel"), open);
    testsupport::SpawnOptions searched;
    searched.searchPath = true;
    if (testsupport::runToEnd({"setcap", "cap_net_bind_service=+ep", packaged.file("quorrel")}, searched).status != 0) {
        GTEST_SKIP() << "no setcap, or no extended attributes in the temporary folder";
    }
    fs::create_symlink(packaged.file("quorrel"), file("quorrel"));
    fs::copy_file(testsupport::stageDir() + "/updater", file("updater"));
    fs::permissions(m_root.path(), open);
    fs::permissions(m_installDir, fs::perms::all);
    fs::permissions(file("updater"), open);

    const auto helper = startAsNobody(m_installDir, {"./quorrel", "30"});
    ASSERT_TRUE(waitFor([&] { return readFile("/proc/" + std::to_string(helper->pid()) + "/comm") == "quorrel\n"; }));
    const auto updater = startAsNobody(m_installDir, {"./updater"});
    EXPECT_EQ(updater->waitOrKill(), std::optional<int>(1));

    const std::optional<int> helperStatus = helper->waitExit(60000);
    ASSERT_TRUE(helperStatus) << "the updater did not stop the packaged helper";
    EXPECT_EQ(*helperStatus, 128 + SIGKILL);
}

TEST_F(UpdaterProgramTest, ExitsWithOneWhenThereIsNothingToDo)
{
    // Nothing runs, nothing to install and no launcher to start: still status 1, and the folder holds
    // nothing but the update lock. (That nothing to stop means no pause is the stop call's own test.)
    EXPECT_EQ(runUpdater(m_installDir).status, 1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_installDir)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{".update.lock"});
}

} // namespace
