// The launcher's start-up, end to end: the built loader runs in a temporary installation folder against a
// web site in this test process, beside stand-in helper and updater programs that record that they ran.
// Needs a display (the main window is real); the launcher is started from another working folder each
// time, so every file it reads and writes must be found through its own folder.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "HandOver.h"
#include "HttpServer.h"
#include "NamedProcess.h"
#include "TempDir.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::fileExists;
using testsupport::HttpServer;
using testsupport::readFile;
using testsupport::Redirect;
using testsupport::TempDir;
using testsupport::waitFor;
using testsupport::writeFile;

constexpr int kStartTimeoutMs = 60000;
constexpr int kEndTimeoutMs = 20000;
const char kInstalledVersion[] = "1.0.0";
const char kOfferedVersion[] = "1.0.1";

// A stand-in for quorrel or updater: notes the folder it was started in and ends.
void WriteRecordingProgram(const std::string& path)
{
    writeFile(path, "#!/bin/sh\npwd >> \"$(basename \"$0\").started\"\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Runs a tool (looked up on the PATH unless named by its path) to its end; its exit status, -1 when it hung.
int RunTool(const std::vector<std::string>& argv)
{
    testsupport::SpawnOptions options;
    options.searchPath = true;
    return testsupport::runToEnd(argv, options).status.value_or(-1);
}

// The built launcher, started detached from the test in a process group of its own (so that the web engine's
// processes go with it), with its output in a file.
ChildProcess StartLauncher(const std::string& program, const std::string& workingFolder, const std::string& logPath)
{
    testsupport::SpawnOptions options;
    options.folder = workingFolder;
    options.ownProcessGroup = true;
    options.out = Redirect::file(logPath);
    options.err = Redirect::toStdout();
    return ChildProcess({program}, options);
}

// True once the launcher has ended; its exit status is then what waitExit(0) returns.
bool Ended(ChildProcess& launcher)
{
    return launcher.waitExit(0).has_value();
}

enum class Update
{
    None,         // update.ini offers the installed version
    Downloadable, // a newer version whose file is on the site
    Failing,      // a newer version whose file is missing (404)
};

struct StartupCase
{
    const char* name;
    bool bMiniUrlIni;
    const char* runningProcess; // a process of this name runs before the launcher starts, or null
    Update update;
    // What must happen.
    bool bHelperStarted;
    bool bUpdaterStarted;
    bool bMainWindow;
    const char* versionAfter;
};

std::ostream& operator<<(std::ostream& out, const StartupCase& c)
{
    return out << c.name;
}

class LauncherStartupTest : public ::testing::TestWithParam<StartupCase>
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "the launcher's windows need a display (run under scripts/with-desktop.sh)";
        }
        // The helper check looks at every process of the machine: a helper left by something else would
        // answer for the stand-in.
        ASSERT_TRUE(waitFor([] { return platform::FindProcessByName(platform::kHelperImage) == 0; }, 10000))
            << "a process named quorrel is running on this machine";

        const std::string stage = testsupport::stageDir();
        for (const char* file : {"loader", "libgeneral.so"}) {
            fs::copy_file(stage + "/" + file, m_install.file(file));
        }
        WriteRecordingProgram(m_install.file("quorrel"));
        WriteRecordingProgram(m_install.file("updater"));
        const std::string db = stage + "/zanthora-db";
        const std::string config = m_install.file("cfgdata.s3db");
        ASSERT_EQ(RunTool({db, "init-config", config, "--site", m_site.base(), "--version", kInstalledVersion}), 0);
        ASSERT_EQ(RunTool({db, "set", config, "info_op_platform", "demo"}), 0);

        m_site.serve("/api/demo.ini", "[URL]\nurl_update=" + m_site.base() + "/update\n");
        m_site.serve("/mini.html", "<html><body>start page</body></html>");
        m_site.serve("/other.html", "<html><body>another start page</body></html>");
    }

    void ServeUpdate(Update update)
    {
        const char* version = update == Update::None ? kInstalledVersion : kOfferedVersion;
        m_site.serve("/update/update.ini",
                     std::string("[Version]\nversion=") + version + "\n[UpdateFiles]\n01=data.txt\n");
        if (update == Update::Downloadable) {
            m_site.serve(std::string("/update/") + kOfferedVersion + "/data.txt", "new data");
        }
    }

    bool Requested(const std::string& path) const
    {
        const auto seen = m_site.requests();
        return std::any_of(seen.begin(), seen.end(), [&](const HttpServer::Request& s) { return s.path == path; });
    }

    std::string Version() const
    {
        std::string value = testsupport::runToEnd({testsupport::stageDir() + "/zanthora-db", "get",
                                                   m_install.file("cfgdata.s3db"), "info_app_version"})
                                .out;
        value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
        return value;
    }

    std::string Log() const { return fileExists(m_log.file("loader.log")) ? readFile(m_log.file("loader.log")) : ""; }

    HttpServer m_site;
    TempDir m_install;
    TempDir m_elsewhere; // the working folder the launcher is started from
    TempDir m_other;     // holds processes named like the helper
    TempDir m_log;
};

TEST_P(LauncherStartupTest, RunsTheSequence)
{
    const StartupCase& c = GetParam();
    ServeUpdate(c.update);
    const std::string startPage = c.bMiniUrlIni ? "/other.html" : "/mini.html";
    if (c.bMiniUrlIni) {
        writeFile(m_install.file("miniurl.ini"), m_site.base() + "/other.html\n");
    }
    std::unique_ptr<testsupport::NamedProcess> running;
    if (c.runningProcess != nullptr) {
        running = std::make_unique<testsupport::NamedProcess>(m_other.path(), c.runningProcess);
    }

    ChildProcess launcher = StartLauncher(m_install.file("loader"), m_elsewhere.path(), m_log.file("loader.log"));
    if (c.bMainWindow) {
        // The page is fetched only once the main window shows it.
        ASSERT_TRUE(waitFor([&] { return Requested(startPage) || Ended(launcher); }, kStartTimeoutMs)) << Log();
        ASSERT_FALSE(Ended(launcher)) << Log();
        ASSERT_TRUE(Requested(startPage));
        // The launcher ends in order on SIGTERM.
        launcher.signal(SIGTERM);
        ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kEndTimeoutMs)) << Log();
        EXPECT_EQ(launcher.waitExit(0), 0) << Log();
        // Its web profile lives in the installation folder.
        EXPECT_TRUE(fs::is_directory(m_install.file("webprofile")));
        // Nothing reached the console; the web engine's start-up report went to the launcher's log.
        EXPECT_EQ(Log(), "");
        const std::string installLog = m_install.file("log/loader.log");
        EXPECT_NE((fileExists(installLog) ? readFile(installLog) : "").find(" debug [qt.webenginecontext] "),
                  std::string::npos);
    } else {
        ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kStartTimeoutMs)) << Log();
        EXPECT_EQ(launcher.waitExit(0), 0) << Log();
        EXPECT_FALSE(Requested(startPage));
    }

    // The programs started hidden inherit the installation folder as their working folder.
    const std::string installed = fs::canonical(m_install.path()).string() + "\n";
    const auto started = [&](const char* program) {
        const std::string record = m_install.file(std::string(program) + ".started");
        return fileExists(record) && readFile(record) == installed;
    };
    if (c.bHelperStarted) {
        EXPECT_TRUE(waitFor([&] { return started("quorrel"); }, kEndTimeoutMs));
    } else {
        EXPECT_FALSE(fileExists(m_install.file("quorrel.started")));
    }
    if (c.bUpdaterStarted) {
        EXPECT_TRUE(waitFor([&] { return started("updater"); }, kEndTimeoutMs));
        EXPECT_EQ(readFile(m_install.file("data.txt.update")), "new data");
    } else {
        EXPECT_FALSE(fileExists(m_install.file("updater.started")));
        EXPECT_FALSE(fileExists(m_install.file("data.txt.update")));
    }
    // A local start page replaces the platform file and with it the update check.
    EXPECT_EQ(Requested("/api/demo.ini"), !c.bMiniUrlIni);
    EXPECT_EQ(Requested("/update/update.ini"), !c.bMiniUrlIni);
    EXPECT_EQ(Version(), c.versionAfter);
    // Nothing was written into the folder the launcher was started from.
    EXPECT_TRUE(fs::is_empty(m_elsewhere.path()));
}

// The web engine starts beside the update check; when an update is due and downloaded, the engine ends
// with the launcher before the updater starts, so the updater never meets a process of the old engine.
TEST_F(LauncherStartupTest, TheUpdaterStartsOnlyOnceTheWebEngineHasEnded)
{
    ServeUpdate(Update::Downloadable);
    // The stand-in updater notes what still runs in the launcher's process group, where the engine's
    // processes are, when it starts.
    writeFile(m_install.file("updater"),
              "#!/bin/sh\npgrep -l -g \"$(cat launcher.pgid)\" > updater.saw\npwd >> updater.started\n");
    ChildProcess launcher = StartLauncher(m_install.file("loader"), m_elsewhere.path(), m_log.file("loader.log"));
    writeFile(m_install.file("launcher.pgid"), std::to_string(launcher.pid()));

    ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kStartTimeoutMs)) << Log();
    EXPECT_EQ(launcher.waitExit(0), 0) << Log();
    ASSERT_TRUE(waitFor([&] { return fileExists(m_install.file("updater.started")); }, kEndTimeoutMs));
    EXPECT_FALSE(Requested("/mini.html"));
    // The engine did start beside the check: its start-up report is in the launcher's log.
    const std::string installLog = m_install.file("log/loader.log");
    EXPECT_NE((fileExists(installLog) ? readFile(installLog) : "").find(" debug [qt.webenginecontext] "),
              std::string::npos);
    const std::string saw = readFile(m_install.file("updater.saw"));
    EXPECT_EQ(saw.find("QtWebEngine"), std::string::npos) << saw;
    EXPECT_EQ(readFile(m_install.file("data.txt.update")), "new data");
}

// Finished update files found at start (the launcher or the updater was stopped before the install
// ended): handed over to the updater at once, before any request to the site and before the helper.
TEST_F(LauncherStartupTest, PendingUpdateFilesAreHandedOverFirst)
{
    ServeUpdate(Update::None);
    writeFile(m_install.file("data.txt"), "old data");
    writeFile(m_install.file("data.txt.update"), "new data");

    ChildProcess launcher = StartLauncher(m_install.file("loader"), m_elsewhere.path(), m_log.file("loader.log"));
    ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kStartTimeoutMs)) << Log();
    EXPECT_TRUE(waitFor([&] { return fileExists(m_install.file("updater.started")); }, kEndTimeoutMs));
    EXPECT_TRUE(m_site.requests().empty());
    EXPECT_FALSE(fileExists(m_install.file("quorrel.started")));
    EXPECT_EQ(readFile(m_install.file("data.txt.update")), "new data");
}

// Files the updater's last complete pass left (a read-only target, say) are logged once; the launcher goes
// on with the installed files instead of handing over at every start.
TEST_F(LauncherStartupTest, FilesACompletePassLeftAreLoggedOnceAndNotHandedOverAgain)
{
    ServeUpdate(Update::None);
    writeFile(m_install.file("data.txt"), "old data");
    writeFile(m_install.file("data.txt.update"), "new data");
    updater::recordLeftovers(m_install.path());

    for (std::size_t start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const auto pageShown = [&] {
            const auto seen = m_site.requests();
            return std::count_if(seen.begin(), seen.end(), [](const HttpServer::Request& s) {
                       return s.path == "/mini.html";
                   }) > static_cast<std::ptrdiff_t>(start);
        };
        ChildProcess launcher = StartLauncher(m_install.file("loader"), m_elsewhere.path(), m_log.file("loader.log"));
        ASSERT_TRUE(waitFor([&] { return pageShown() || Ended(launcher); }, kStartTimeoutMs)) << Log();
        ASSERT_FALSE(Ended(launcher)) << Log();
        const bool logged = Log().find("could not install data.txt.update") != std::string::npos;
        EXPECT_EQ(logged, start == 0) << Log();
        launcher.signal(SIGTERM);
        ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kEndTimeoutMs)) << Log();
    }
    EXPECT_FALSE(fileExists(m_install.file("updater.started")));
    EXPECT_EQ(readFile(m_install.file("data.txt.update")), "new data");
}

// While another launcher checks or downloads (it holds the folder's update lock), a second one neither
// hands over, nor fetches the platform file (the first one's would be replaced in the shared folder), nor
// checks for an update, nor touches the update files: it shows the installed client.
TEST_F(LauncherStartupTest, ASecondLauncherLeavesTheUpdateToTheFirst)
{
    ServeUpdate(Update::Downloadable);
    writeFile(m_install.file("data.txt"), "old data");
    writeFile(m_install.file("other.txt.update"), "pending");
    updater::FolderLock first;
    ASSERT_TRUE(first.tryLock(m_install.path()));

    ChildProcess launcher = StartLauncher(m_install.file("loader"), m_elsewhere.path(), m_log.file("loader.log"));
    ASSERT_TRUE(waitFor([&] { return Requested("/mini.html") || Ended(launcher); }, kStartTimeoutMs)) << Log();
    ASSERT_FALSE(Ended(launcher)) << Log();
    EXPECT_FALSE(Requested("/api/demo.ini"));
    EXPECT_FALSE(Requested("/update/update.ini"));
    EXPECT_TRUE(waitFor([&] { return fileExists(m_install.file("quorrel.started")); }, kEndTimeoutMs));
    launcher.signal(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kEndTimeoutMs)) << Log();
    EXPECT_FALSE(fileExists(m_install.file("updater.started")));
    EXPECT_FALSE(fileExists(m_install.file("data.txt.update")));
    EXPECT_EQ(readFile(m_install.file("other.txt.update")), "pending");
    EXPECT_EQ(Version(), kInstalledVersion);
}

const StartupCase kCases[] = {
    {"NoUpdateStartsHelperAndMainWindow", false, nullptr, Update::None, true, false, true, kInstalledVersion},
    {"MiniUrlIniSkipsTheUpdateCheck", true, nullptr, Update::Downloadable, true, false, true, kInstalledVersion},
    {"RunningHelperIsNotStartedTwice", false, "quorrel", Update::None, false, false, true, kInstalledVersion},
    {"DifferentlyCasedNameIsNotTheHelper", false, "Quorrel", Update::None, true, false, true, kInstalledVersion},
    {"DownloadedUpdateHandsOverToTheUpdater", false, nullptr, Update::Downloadable, false, true, false,
     kOfferedVersion},
    {"FailedUpdateRunsTheInstalledVersion", false, nullptr, Update::Failing, true, false, true, kInstalledVersion},
};

INSTANTIATE_TEST_SUITE_P(Cases, LauncherStartupTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

TEST_F(LauncherStartupTest, UnreadableSettingsAreNamedInOneMessageBoxAndNothingElseHappens)
{
    writeFile(m_install.file("cfgdata.s3db"), "not a database");
    ChildProcess launcher = StartLauncher(m_install.file("loader"), m_elsewhere.path(), m_log.file("loader.log"));
    const std::string installLog = m_install.file("log/loader.log");
    const auto logged = [&] {
        return fileExists(installLog) && readFile(installLog).find(" error [config] ") != std::string::npos;
    };
    ASSERT_TRUE(waitFor([&] { return logged() || Ended(launcher); }, kStartTimeoutMs)) << Log();
    EXPECT_NE(
        readFile(installLog)
            .find(fs::canonical(m_install.path()).string() + "/cfgdata.s3db cannot be read: file is not a database"),
        std::string::npos)
        << readFile(installLog);
    // The message box is on the screen, and the launcher waits for the player.
    EXPECT_TRUE(waitFor(
        [] {
            return RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Zanthora$"}) == 0;
        },
        20000));
    EXPECT_FALSE(Ended(launcher));

    launcher.signal(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return Ended(launcher); }, kEndTimeoutMs));
    EXPECT_EQ(launcher.waitExit(0), 1);
    EXPECT_TRUE(m_site.requests().empty());
    EXPECT_FALSE(fileExists(m_install.file("quorrel.started")));
    EXPECT_EQ(readFile(m_install.file("cfgdata.s3db")), "not a database");
    EXPECT_EQ(Log(), "");
}

// The environment of a start without a display: variables to set ("NAME=value") after the display ones
// are removed.
struct NoDisplayCase
{
    const char* name;
    std::vector<std::string> environment;
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c)
{
    return out << c.name;
}

class LauncherWithoutDisplayTest : public ::testing::TestWithParam<NoDisplayCase>
{
};

TEST_P(LauncherWithoutDisplayTest, SaysSoInOneLineAndEndsWithStatusOne)
{
    const NoDisplayCase& c = GetParam();
    TempDir install;
    for (const char* file : {"loader", "libgeneral.so"}) {
        fs::copy_file(testsupport::stageDir() + "/" + file, install.file(file));
    }
    testsupport::SpawnOptions options;
    options.droppedEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
    options.extraEnv = c.environment;
    const testsupport::ChildResult run = testsupport::runToEnd({install.file("loader")}, options, kEndTimeoutMs);

    const std::string& err = run.err;
    ASSERT_TRUE(run.status) << "still running after " << kEndTimeoutMs << " ms";
    EXPECT_EQ(*run.status, 1) << err; // 128 and more: ended by a signal
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("loader: no display found (", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // It ended before anything else: no log, no web profile.
    EXPECT_FALSE(fileExists(install.file("log")));
    EXPECT_FALSE(fileExists(install.file("webprofile")));
}

const NoDisplayCase kNoDisplayCases[] = {
    {"NothingSet", {}, "DISPLAY is not set"},
    {"NoXServer", {"DISPLAY=:3917"}, "no X server answers at DISPLAY=:3917"},
    {"NoCompositor",
     {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=/nonexistent/wayland-9"},
     "no Wayland compositor answers at /nonexistent/wayland-9"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LauncherWithoutDisplayTest, ::testing::ValuesIn(kNoDisplayCases),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& info) { return info.param.name; });

} // namespace
