#include "platform/Process.h"

#include "NamedProcess.h"
#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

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

TEST(ProcessTest, StopKillsTheFirstMatchAndPauses)
{
    TempDir dir;
    NamedProcess process(dir.path(), "zqtest-stopme");
    ASSERT_TRUE(waitFor([&] { return platform::FindProcessByName("zqtest-stopme") != 0; }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::StopProcessByName("zqtest-stopme", 100), process.pid());
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_TRUE(process.reap());
    EXPECT_EQ(platform::FindProcessByName("zqtest-stopme"), 0);

    // Nothing to stop: no pause. The pause asked for is ten minutes, so a call that paused could never
    // pass for one that did not, however loaded the machine (the bound only ends the wait).
    const auto idle = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::StopProcessByName("zqtest-stopme", 600000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - idle, std::chrono::seconds(60));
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
