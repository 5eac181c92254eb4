// The built updater killed with SIGKILL at random moments of its run, over and over, on a folder of many
// files: afterwards every file due for replacement holds either its old or its new content (never
// missing, never partial, and its ".update" file is gone exactly when the new content is in place),
// every other entry is untouched, nothing new lies in the folder, and the next run completes the update.
// Half of the kills strike at a random moment of the run; the other half are aimed inside the swap pass:
// they strike once the folder shows a chosen number of swaps done, so the pass is hit on any machine.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "HangReport.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr int kKillsPerCase = 100;
constexpr int kPairs = 24;

std::string targetName(int i)
{
    return "file-" + std::to_string(i) + ".dat";
}

// Contents that differ in size and bytes, so a cut or mixed file can never pass for a whole one.
std::string content(const char* kind, int i)
{
    std::string text;
    const std::string line = std::string(kind) + " content of " + targetName(i) + "\n";
    while (text.size() < 64u + static_cast<std::size_t>(i) * 1531u) {
        text += line;
    }
    return text;
}

// The folder before the update: kPairs files with their ".update" files, and entries the updater must
// leave alone: an update file without a target, one whose target is read-only, a pair in a subfolder,
// a hidden pair and an ordinary file.
std::map<std::string, std::string> untouchedEntries()
{
    return {
        {"orphan.dat.update", "no target"},   {"locked.dat", "read-only old"},   {"locked.dat.update", "new locked"},
        {"sub/inner.dat", "inner old"},       {"sub/inner.dat.update", "inner"}, {".hidden.dat", "hidden old"},
        {".hidden.dat.update", "hidden new"}, {"readme.txt", "plain"},
    };
}

void layOut(const std::string& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder + "/sub");
    for (int i = 0; i < kPairs; ++i) {
        writeFile(folder + "/" + targetName(i), content("old", i));
        writeFile(folder + "/" + targetName(i) + ".update", content("new", i));
    }
    for (const auto& [name, text] : untouchedEntries()) {
        writeFile(folder + "/" + name, text);
    }
    fs::permissions(folder + "/locked.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// How the built updater starts here: in folder, its output discarded.
testsupport::SpawnOptions updaterLayout(const std::string& folder)
{
    testsupport::SpawnOptions options;
    options.folder = folder;
    options.out = testsupport::Redirect::null();
    return options;
}

std::string updaterProgram()
{
    return testsupport::stageDir() + "/updater";
}

// The exit status of a whole run, -1 when it did not end within the hang guard (and where it waited then).
int runToEnd(const std::string& folder)
{
    testsupport::ChildProcess updater({updaterProgram()}, updaterLayout(folder));
    if (const std::optional<int> status = updater.waitExit(testsupport::ChildProcess::kHangGuardMs)) {
        return *status;
    }
    ADD_FAILURE() << "the updater did not end within the hang guard; " << testsupport::hangReport(updater.pid());
    updater.kill();
    return -1;
}

// Watches folder for files renamed into it: each swap of the updater is one such rename.
class SwapWatch
{
public:
    explicit SwapWatch(const std::string& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SwapWatch()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SwapWatch(const SwapWatch&) = delete;
    SwapWatch& operator=(const SwapWatch&) = delete;

    bool valid() const { return m_fd >= 0; }

    // Waits until count renames have been seen in all; false if they do not come within the hang guard.
    bool waitForSwaps(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        alignas(inotify_event) char buffer[4096];
        while (m_seen < count) {
            const ssize_t size = ::read(m_fd, buffer, sizeof(buffer));
            if (size > 0) {
                for (ssize_t at = 0; at < size;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    m_seen += (event->mask & IN_MOVED_TO) != 0 ? 1 : 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd pfd{m_fd, POLLIN, 0};
            ::poll(&pfd, 1, 100);
        }
        return true;
    }

private:
    int m_fd;
    int m_seen = 0;
};

// Every entry below folder but the updater's own bookkeeping (its lock, the record of what a complete
// pass left, and that record's temporary file when a kill cut it short).
std::vector<std::string> entryNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name != ".update.lock" && name != ".update.leftover" && name != ".update.leftover.tmp") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Checks the folder after a run, whole or killed, and returns how many files have their new content.
int checkFolder(const std::string& folder)
{
    std::vector<std::string> expectedNames{"sub"};
    int replaced = 0;
    for (int i = 0; i < kPairs; ++i) {
        const std::string target = folder + "/" + targetName(i);
        const std::string update = target + ".update";
        EXPECT_TRUE(fileExists(target)) << targetName(i) << " is missing";
        const std::string now = readFile(target);
        if (now == content("new", i)) {
            ++replaced;
            EXPECT_FALSE(fileExists(update)) << targetName(i) << " was installed but its update file stayed";
        } else {
            EXPECT_EQ(now, content("old", i)) << targetName(i) << " is neither its old nor its new content";
            EXPECT_EQ(readFile(update), content("new", i)) << targetName(i) << ".update was damaged or lost";
            expectedNames.push_back(targetName(i) + ".update");
        }
        expectedNames.push_back(targetName(i));
    }
    for (const auto& [name, text] : untouchedEntries()) {
        EXPECT_EQ(readFile(folder + "/" + name), text) << name;
        expectedNames.push_back(name);
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(entryNames(folder), expectedNames) << "an entry appeared or went missing";
    return replaced;
}

struct KillCase
{
    const char* label;
    int killsInARow; // runs killed one after the other on the same folder before one may finish
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.label;
}

class UpdaterKillFaultTest : public testing::TestWithParam<KillCase>
{
protected:
    testsupport::TempDir m_root;
    std::string m_folder = m_root.file("install");
};

TEST_P(UpdaterKillFaultTest, EveryFileIsOldOrNewAfterAKillAndTheNextRunCompletes)
{
    // How long a whole run takes here (the updater's own start included): the kills are spread over it
    // and a little beyond.
    std::vector<std::chrono::microseconds> durations;
    for (int i = 0; i < 3; ++i) {
        layOut(m_folder);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(runToEnd(m_folder), 1);
        durations.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
        ASSERT_EQ(checkFolder(m_folder), kPairs);
    }
    std::sort(durations.begin(), durations.end());
    const auto wholeRun = durations[1];

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, wholeRun.count() * 11 / 10);
    int nothingDone = 0;
    int midPass = 0;
    int allDone = 0;
    int aimed = 0;
    for (int kill = 0; kill < kKillsPerCase && !HasFailure();) {
        layOut(m_folder);
        int swapped = 0;
        for (int inARow = 0; inARow < GetParam().killsInARow && !HasFailure(); ++inARow, ++kill) {
            // Aimed kills need two swaps left, so that the chosen one is not the last.
            const bool aim = kill % 2 == 1 && kPairs - swapped >= 2;
            const int swapsBeforeKill = aim ? std::uniform_int_distribution<int>(1, kPairs - swapped - 1)(random) : 0;
            SwapWatch watch(m_folder);
            ASSERT_TRUE(watch.valid());
            testsupport::ChildProcess updater({updaterProgram()}, updaterLayout(m_folder));
            if (aim) {
                // The moment of the fault: right after the chosen swap. The updater may swap more before
                // the signal lands, never fewer.
                EXPECT_TRUE(watch.waitForSwaps(swapsBeforeKill)) << "the updater did not swap " << swapsBeforeKill;
                ++aimed;
            } else {
                // The moment of the fault: a random point of the run, not a wait for anything.
                std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            }
            updater.kill();
            const int replaced = checkFolder(m_folder);
            EXPECT_GE(replaced, swapped + swapsBeforeKill) << "a swap the folder showed was lost";
            swapped = replaced;
            (replaced == 0 ? nothingDone : replaced == kPairs ? allDone : midPass)++;
        }
        ASSERT_EQ(runToEnd(m_folder), 1);
        EXPECT_EQ(checkFolder(m_folder), kPairs) << "kill " << kill << ": the next run did not complete the update";
    }
    RecordProperty("WholeRunMicroseconds", std::to_string(wholeRun.count()));
    RecordProperty("KilledBeforeTheFirstSwap", std::to_string(nothingDone));
    RecordProperty("KilledDuringTheSwapPass", std::to_string(midPass));
    RecordProperty("KilledAfterTheLastSwap", std::to_string(allDone));
    RecordProperty("KillsAimedInsideThePass", std::to_string(aimed));
    std::printf("whole run %ld us; killed before the first swap %d, during the pass %d, after the last %d; "
                "%d kills aimed inside the pass\n",
                static_cast<long>(wholeRun.count()), nothingDone, midPass, allDone, aimed);
    // Where each kill lands depends on the machine's speed, so the counts are only recorded; that an aimed
    // kill came after its chosen swap does not, and is checked above.
}

const KillCase kKillCases[] = {
    {"FromAFreshFolder", 1},
    // Each killed run starts from what the one before left: some files swapped, the rest waiting.
    {"AgainOnAPartlySwappedFolder", 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpdaterKillFaultTest, testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
