#include "platform/Process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ForeignProcess.h"
#include "NamedProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

using testsupport::ChildProcess;
using testsupport::ForeignProcess;
using testsupport::NamedProcess;
using testsupport::waitFor;

TEST(ProcessTest, FindsOnlyTheExactImageName)
{
    TempDir dir;
    NamedProcess upper(dir.path(), "Loader");
    ASSERT_TRUE(waitFor([&] { return platform::IsProcessNamed(upper.pid(), "Loader"); }));
    EXPECT_FALSE(platform::IsProcessNamed(upper.pid(), "loader"));
    EXPECT_NE(platform::FindProcessByName("Loader"), 0);

    NamedProcess exact(dir.path(), "zqtest-loader");
    ASSERT_TRUE(waitFor([&] { return platform::FindProcessByName("zqtest-loader") == exact.pid(); }));
    EXPECT_EQ(platform::FindProcessByName("zqtest-Loader"), 0);
    EXPECT_EQ(platform::FindProcessByName("zqtest-loade"), 0);
    EXPECT_EQ(platform::FindProcessByName(""), 0);
}

TEST(ProcessTest, NamesLongerThanTheKernelKeepsAreComparedWhole)
{
    TempDir dir;
    NamedProcess process(dir.path(), "zqtest-a-very-long-image-name");
    ASSERT_TRUE(waitFor([&] { return platform::FindProcessByName("zqtest-a-very-long-image-name") != 0; }));
    EXPECT_EQ(platform::FindProcessByName("zqtest-a-very-long-image-nam"), 0);
    EXPECT_EQ(platform::FindProcessByName("zqtest-a-very-l"), 0);
}

std::string exeOf(pid_t pid)
{
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

TEST(ProcessTest, StopEndsOnlyTheProgramOfTheFolderAndPauses)
{
    TempDir installed;
    TempDir elsewhere;
    // The same name from another folder is started first, so a stop by name alone would pick it.
    NamedProcess stranger(elsewhere.path(), "zqtest-stopme");
    NamedProcess process(installed.path(), "zqtest-stopme");
    ASSERT_TRUE(waitFor([&] { return exeOf(process.pid()) == installed.file("zqtest-stopme"); }));
    ASSERT_TRUE(waitFor([&] { return exeOf(stranger.pid()) == elsewhere.file("zqtest-stopme"); }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::StopProgramOf(installed.path(), "zqtest-stopme", 100), process.pid());
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_TRUE(process.reap());
    EXPECT_TRUE(stranger.running());

    // Nothing of the folder runs any more, or the folder has no such file: no stop and no pause. The pause
    // asked for is ten minutes, so a call that paused could never pass for one that did not, however
    // loaded the machine (the bound only ends the wait).
    const auto idle = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::StopProgramOf(installed.path(), "zqtest-stopme", 600000), 0);
    EXPECT_EQ(platform::StopProgramOf(installed.path(), "zqtest-missing", 600000), 0);
    EXPECT_EQ(platform::StopProgramOf(installed.path(), "", 600000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - idle, std::chrono::seconds(60));
    EXPECT_TRUE(stranger.running());
}

TEST(ProcessTest, StopFollowsLinksAndFindsAProgramWhoseFileWasReplaced)
{
    TempDir installed;
    TempDir packaged;
    // The player's quorrel is a link to the packaged program, which runs under the link's name.
    NamedProcess helper(packaged.path(), "zqtest-helper");
    fs::create_symlink(packaged.file("zqtest-helper"), installed.file("zqtest-helper"));
    ASSERT_TRUE(waitFor([&] { return exeOf(helper.pid()) == packaged.file("zqtest-helper"); }));
    EXPECT_EQ(platform::StopProgramOf(installed.path(), "zqtest-helper", 0), helper.pid());
    EXPECT_TRUE(helper.reap());

    // An earlier, interrupted pass already put the new file in place: the program of the old one still counts.
    NamedProcess launcher(installed.path(), "zqtest-launcher");
    ASSERT_TRUE(waitFor([&] { return exeOf(launcher.pid()) == installed.file("zqtest-launcher"); }));
    fs::copy_file("/bin/sleep", installed.file("zqtest-launcher.new"));
    fs::rename(installed.file("zqtest-launcher.new"), installed.file("zqtest-launcher"));
    EXPECT_EQ(platform::StopProgramOf(installed.path(), "zqtest-launcher", 0), launcher.pid());
    EXPECT_TRUE(launcher.reap());
}

// That the caller is never stopped is shown by the updater replacing its own file (UpdaterProgramTest):
// here every test of this program runs the same file, so it would stop the others.
TEST(ProcessTest, AnotherUsersProgramIsNeitherFoundAsOwnNorStopped)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "starting another user's process needs root";
    }
    TempDir dir;
    ForeignProcess other(dir.path(), "zqtest-shared", 65534);
    ASSERT_GT(other.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return platform::FindProcessByName("zqtest-shared") == other.pid(); }));
    EXPECT_EQ(platform::FindOwnProcessByName("zqtest-shared"), 0);
    EXPECT_EQ(platform::StopProgramOf(dir.path(), "zqtest-shared", 0), 0);
    EXPECT_EQ(::kill(other.pid(), 0), 0);

    NamedProcess own(dir.path(), "zqtest-shared");
    EXPECT_TRUE(waitFor([&] { return platform::FindOwnProcessByName("zqtest-shared") == own.pid(); }));
}

// The running processes named name.
std::vector<pid_t> processesNamed(const std::string& name)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") == std::string::npos &&
            platform::IsProcessNamed(static_cast<pid_t>(std::stol(id)), name)) {
            found.push_back(static_cast<pid_t>(std::stol(id)));
        }
    }
    return found;
}

TEST(ProcessTest, TheCallersProcessesOfANameAreEndedEvenWhenTheirParentEndedFirst)
{
    TempDir dir;
    const std::string name = "zqtest-engine";
    for (const char* folder : {"zygote", "leaf", "other"}) {
        fs::create_directory(dir.file(folder));
    }
    fs::copy_file("/bin/sh", dir.file("zygote/" + name));
    fs::copy_file("/bin/sleep", dir.file("leaf/" + name));
    fs::copy_file("/bin/sleep", dir.file("other/" + name));
    const std::string leaf = dir.file("leaf/" + name);
    // A shell as the caller's child of that name, with two children of that name: one ends on SIGTERM, the
    // other ignores it and must be killed. A direct child of that name must be reaped as well.
    ChildProcess zygote({dir.file("zygote/" + name), "-c", leaf + " 30 & trap '' TERM; " + leaf + " 30; :"});
    // Reaped by the code under test, so given up here.
    const pid_t child = ChildProcess({leaf, "30"}).release();
    // One of that name under a differently named child of the caller: not the caller's to end.
    ChildProcess shell({"/bin/sh", "-c", dir.file("other/" + name) + " 30; :"});
    ASSERT_TRUE(waitFor([&] { return processesNamed(name).size() == 5; }));
    pid_t unrelated = 0;
    for (const pid_t pid : processesNamed(name)) {
        if (exeOf(pid) == fs::canonical(dir.file("other/" + name)).string()) {
            unrelated = pid;
        }
    }
    ASSERT_NE(unrelated, 0);

    std::vector<pid_t> started = platform::StartedProcessesNamed(name);
    std::sort(started.begin(), started.end());
    std::vector<pid_t> expected = processesNamed(name);
    expected.erase(std::find(expected.begin(), expected.end(), unrelated));
    EXPECT_EQ(started, expected);
    // The zygote ends first: its children now have another parent.
    zygote.kill();

    platform::EndProcessesNamed(started, name, 300);

    EXPECT_EQ(processesNamed(name), std::vector<pid_t>{unrelated});
    // The child was reaped: no zombie is left to the caller.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
    ::kill(unrelated, SIGKILL);
    EXPECT_TRUE(shell.waitExit(ChildProcess::kHangGuardMs));
}

TEST(ProcessTest, StartHiddenRunsTheProgramOfTheWorkingFolderDetached)
{
    TempDir dir;
    const std::string report = dir.file("report");
    testsupport::writeFile(dir.file("zqtest-child"),
                           "#!/bin/sh\n"
                           "out=$(readlink /proc/$$/fd/1)\n"
                           "{ echo \"args=$#\"; echo \"cwd=$(pwd)\"; echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";\n"
                           "  echo \"out=$out\"; echo \"pid=$$\"; } > report.tmp\n"
                           "mv report.tmp report\n"
                           "exec sleep 30\n");
    fs::permissions(dir.file("zqtest-child"), fs::perms::owner_all);

    {
        testsupport::ScopedWorkingDir cwd(dir.path());
        ASSERT_TRUE(platform::StartHidden("zqtest-child"));
        EXPECT_FALSE(platform::StartHidden("zqtest-missing"));
    }
    ASSERT_TRUE(waitFor([&] { return testsupport::fileExists(report); }));
    const std::string text = testsupport::readFile(report);
    EXPECT_NE(text.find("args=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cwd=" + fs::canonical(dir.path()).string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("out=/dev/null\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("sid=" + std::to_string(::getsid(0)) + "\n"), std::string::npos) << text;

    // Not our child: nothing for us to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    const std::string::size_type pid = text.find("pid=");
    ASSERT_NE(pid, std::string::npos) << text;
    ::kill(static_cast<pid_t>(std::stol(text.substr(pid + 4))), SIGKILL);
}

TEST(ProcessTest, StartHiddenPassesOnlyTheStandardStreams)
{
    TempDir dir;
    testsupport::writeFile(dir.file("zqtest-child"), "#!/bin/sh\nls /proc/self/fd > fds.tmp && mv fds.tmp fds\n");
    fs::permissions(dir.file("zqtest-child"), fs::perms::owner_all);
    // Descriptors the caller holds open without close-on-exec: a file, and a pipe.
    const int file = ::open(dir.file("zqtest-child").c_str(), O_RDONLY);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_GE(file, 0);
    {
        testsupport::ScopedWorkingDir cwd(dir.path());
        ASSERT_TRUE(platform::StartHidden("zqtest-child"));
    }
    ASSERT_TRUE(waitFor([&] { return testsupport::fileExists(dir.file("fds")); }));
    // ls itself holds one more descriptor, the listed folder, above the three streams.
    const std::string listed = testsupport::readFile(dir.file("fds"));
    EXPECT_EQ(listed, "0\n1\n2\n3\n") << listed;
    ::close(file);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(ProcessTest, SystemToolsAreFoundOnlyInPathFoldersAndGetTheirArguments)
{
    TempDir dir;
    fs::create_directory(dir.file("bin"));
    fs::create_directory(dir.file("work"));
    const std::string tool = "#!/bin/sh\necho \"$# $1 $2\" > \"$REPORT.tmp\" && mv \"$REPORT.tmp\" \"$REPORT\"\n";
    testsupport::writeFile(dir.file("bin/zqtest-tool"), tool);
    fs::permissions(dir.file("bin/zqtest-tool"), fs::perms::owner_all);
    // The working folder holds a tool of its own: neither an empty PATH entry nor a relative one reaches it.
    testsupport::writeFile(dir.file("work/zqtest-local"), tool);
    fs::permissions(dir.file("work/zqtest-local"), fs::perms::owner_all);
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (":.:" + dir.file("bin") + ":" + savedPath).c_str(), 1);
    ::setenv("REPORT", dir.file("report").c_str(), 1);
    bool bStarted = false;
    {
        testsupport::ScopedWorkingDir cwd(dir.file("work"));
        bStarted = platform::StartSystemTool("zqtest-tool", {"flush-caches", "two words"});
        EXPECT_FALSE(platform::StartSystemTool("zqtest-local", {}));
        EXPECT_FALSE(platform::StartSystemTool("zqtest-missing", {}));
        EXPECT_FALSE(platform::StartSystemTool("./zqtest-local", {}));
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("REPORT");
    ASSERT_TRUE(bStarted);
    ASSERT_TRUE(waitFor([&] { return testsupport::fileExists(dir.file("report")); }));
    EXPECT_EQ(testsupport::readFile(dir.file("report")), "2 flush-caches two words\n");
}

TEST(ProcessTest, OwnExecutablePathIsTheRunningProgramsFile)
{
    const std::string path = platform::OwnExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(fs::path(path).filename(), "ProcessTest");
    EXPECT_EQ(path, fs::canonical(path).string()) << "links resolved";
}
