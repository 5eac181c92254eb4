/*
 * Checks ProcessWatch, which finds a process by name and afterwards re-checks the pid it found. It
 * searches all processes again only once that pid no longer matches. One test injects counting
 * finder and checker functions to trace the calls. The others use real child processes, including
 * one run under another user id, whose process must not count.
 */
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ForeignProcess.h"
#include "NamedProcess.h"
#include "ProcessWatch.h"
#include "TempDir.h"
#include "platform/Process.h"

namespace {

// Process functions that count their calls, with a process table the test edits.
struct CountingProcesses
{
    pid_t running = 0;
    int finds = 0;
    int checks = 0;

    // The finder returns the current table entry, zero for none. The checker accepts a pid only
    // while it is still the entry.
    ProcessWatch watch()
    {
        return ProcessWatch(
            "loader",
            [this](const std::string& name) {
                EXPECT_EQ(name, "loader");
                ++finds;
                return running;
            },
            [this](pid_t pid, const std::string& name) {
                EXPECT_EQ(name, "loader");
                ++checks;
                return pid == running;
            });
    }
};

TEST(ResManagerProcessWatchTest, RechecksTheLastProcessBeforeWalkingAllOfThem)
{
    CountingProcesses processes;
    ProcessWatch watch = processes.watch();

    EXPECT_EQ(watch.find(), 0);
    EXPECT_EQ(watch.find(), 0);
    EXPECT_EQ(processes.finds, 2) << "with nothing found there is nothing to re-check";

    processes.running = 300;
    EXPECT_EQ(watch.find(), 300);
    EXPECT_EQ(watch.find(), 300);
    EXPECT_EQ(watch.find(), 300);
    // The three finds at 300 took one search (finds goes from 2 to 3) and two re-checks of pid
    // 300.
    EXPECT_EQ(processes.finds, 3) << "a found process is re-checked, not searched again";
    EXPECT_EQ(processes.checks, 2);

    processes.running = 301; // the launcher was restarted
    EXPECT_EQ(watch.find(), 301);
    // The re-check of 300 fails, so a search follows and finds 301, raising finds to 4.
    EXPECT_EQ(processes.finds, 4);

    processes.running = 0;
    // The re-check of 301 fails, and the search that follows returns zero.
    EXPECT_EQ(watch.find(), 0);
}

TEST(ResManagerProcessWatchTest, FollowsARealProcessByItsImageName)
{
    testsupport::TempDir dir;
    const std::string name = "rwatch" + std::to_string(::getpid());
    ProcessWatch watch(name);
    pid_t pid = 0;
    {
        testsupport::NamedProcess process(dir.path(), name);
        pid = process.pid();
        EXPECT_TRUE(testsupport::waitFor([&] { return watch.find() == pid; }));
        EXPECT_EQ(watch.find(), pid);
    }
    // The named process ends with its scope, and the watch then reports none.
    EXPECT_EQ(watch.find(), 0);
}

TEST(ResManagerProcessWatchTest, AnotherUsersProcessOfTheNameDoesNotCount)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "starting another user's process needs root";
    }
    testsupport::TempDir dir;
    // Taking the pid modulo 100000 keeps the name to at most twelve characters.
    const std::string name = "rwatchu" + std::to_string(::getpid() % 100000);
    testsupport::ForeignProcess other(dir.path(), name, 65534);
    ASSERT_GT(other.pid(), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return platform::IsProcessNamed(other.pid(), name); }));
    ProcessWatch watch(name);
    // The other user's process already carries the name, as the wait above confirmed, and is still
    // not found.
    EXPECT_EQ(watch.find(), 0);

    // A process of the same name under this user is found.
    testsupport::NamedProcess own(dir.path(), name);
    EXPECT_TRUE(testsupport::waitFor([&] { return watch.find() == own.pid(); }));
}

} // namespace
