/*
 * Sets up a launcher installation in a temporary folder, runs loader as a child and finds the
 * quorrel it starts by process name and working folder. The constructor copies the binaries and
 * writes the databases with zanthora-db. start waits until no quorrel runs on the machine, then
 * starts loader with its output in loader.out. stop sends SIGTERM, waits for the launcher, its
 * descendants and the helper, and kills those that outlast their timeouts; the destructor calls
 * stop when the launcher was started.
 */
#include "LauncherInstallation.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "HelperInstallation.h"
#include "ProcessTree.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// Milliseconds the launcher gets to honour SIGTERM and its descendants get to go after it.
constexpr int kLauncherEndMs = 15000;
constexpr int kEngineEndMs = 10000;
// quorrel looks for the launcher every 50 ms tick and ends about 100 ms after it is gone.
constexpr int kHelperEndMs = 5000;
// Another developer's quorrel (a test run) ends within a test's time; wait for it rather than fail.
constexpr auto kHelperWait = std::chrono::seconds(120);

} // namespace

LauncherInstallation::LauncherInstallation(const std::string& strSiteBase)
    : m_folder("zq-bench-launcher"), m_strStageDir(programFolder())
{
    for (const char* szFile : {"loader", "quorrel", "updater", "libgeneral.so", "libnet.so"}) {
        fs::copy_file(m_strStageDir + "/" + szFile, file(szFile));
    }
    const std::string strTool = m_strStageDir + "/zanthora-db";
    // The site base and version 1.0.0 go into cfgdata.s3db; the next call sets info_op_platform to
    // demo in the same file.
    runTool({strTool, "init-config", "cfgdata.s3db", "--site", strSiteBase, "--version", "1.0.0"});
    runTool({strTool, "set", "cfgdata.s3db", "info_op_platform", "demo"});
    runTool({strTool, "init-resdata", "resdata.s3db"});
}

LauncherInstallation::~LauncherInstallation()
{
    // stop throws when the launcher ignored SIGTERM; the error is swallowed here because the
    // destructor must not throw.
    if (m_pLauncher) {
        try {
            stop();
        } catch (const std::exception&) {
            // Nothing more to do on the way out; the processes were killed.
        }
    }
}

void LauncherInstallation::runTool(const std::vector<std::string>& vecArgs)
{
    ChildProcess tool(vecArgs, path());
    const auto optStatus = tool.waitExit(30000);
    if (!optStatus || *optStatus != 0) {
        throw std::runtime_error("zanthora-db " + vecArgs[1] + " failed");
    }
}

void LauncherInstallation::start()
{
    const auto deadline = std::chrono::steady_clock::now() + kHelperWait;
    bool bTold = false;
    // Any quorrel on the machine blocks the start, not only one from this folder; the check
    // repeats every 100 ms for up to 120 s.
    while (!ProcessTree::findByName("quorrel").empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("a quorrel kept running: another benchmark, test or launcher runs");
        }
        if (!bTold) {
            std::fprintf(stderr, "waiting for another quorrel to end...\n");
            bTold = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_pLauncher = std::make_unique<ChildProcess>(std::vector<std::string>{file("loader")}, path(), file("loader.out"));
}

pid_t LauncherInstallation::launcherPid() const
{
    if (!m_pLauncher) {
        throw std::logic_error("the launcher was not started");
    }
    return m_pLauncher->pid();
}

bool LauncherInstallation::running()
{
    // waitExit(0) gives a status only once the launcher has ended, so an empty optional means it
    // still runs.
    return m_pLauncher && !m_pLauncher->waitExit(0);
}

pid_t LauncherInstallation::helperPid() const
{
    for (const pid_t nPid : ProcessTree::findByName("quorrel")) {
        // Several quorrel processes may run; only the one working in this installation's folder is
        // taken, e.g. one started by a test in its own folder is skipped.
        if (ProcessTree::workingFolder(nPid) == path()) {
            return nPid;
        }
    }
    return 0;
}

LauncherInstallation::Stopped LauncherInstallation::stop()
{
    Stopped stopped;
    if (!m_pLauncher) {
        return stopped;
    }
    // Both the descendant list and the helper pid are taken before the launcher is signalled,
    // while it still runs.
    const std::vector<pid_t> vecEngine = ProcessTree::descendants(m_pLauncher->pid());
    const pid_t nHelper = helperPid();

    m_pLauncher->signal(SIGTERM);
    const auto optStatus = m_pLauncher->waitExit(kLauncherEndMs);
    m_pLauncher.reset(); // killed and reaped when it did not end
    // The helper's end time counts from here, after the launcher was reaped, e.g. helper gone 0.12
    // s later gives dHelperEndSeconds 0.12.
    const auto ended = std::chrono::steady_clock::now();
    stopped.nLauncherStatus = optStatus.value_or(-1);
    // Engine processes get 10 s to leave after the launcher; survivors are killed so none outlives
    // the round.
    if (!ProcessTree::waitGone(vecEngine, kEngineEndMs)) {
        ProcessTree::killAll(vecEngine);
    }
    stopped.bHelperStarted = nHelper != 0;
    if (nHelper != 0) {
        std::map<pid_t, int> mapStatuses;
        // When mapStatuses holds no entry for the helper, its status is reported as -1.
        if (ProcessTree::waitGone({nHelper}, kHelperEndMs, &mapStatuses)) {
            stopped.dHelperEndSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
            const auto it = mapStatuses.find(nHelper);
            stopped.nHelperStatus = it != mapStatuses.end() ? it->second : -1;
        } else {
            // The helper outlasted 5 s and is killed, leaving nHelperStatus at -1 and
            // dHelperEndSeconds at 0.
            ProcessTree::killAll({nHelper});
        }
    }
    // The throw comes last, so the engine and helper are dealt with even when the launcher had to
    // be killed.
    if (!optStatus) {
        throw std::runtime_error("the launcher did not end within " + std::to_string(kLauncherEndMs / 1000) +
                                 " s of SIGTERM");
    }
    return stopped;
}

std::string LauncherInstallation::output() const
{
    // Reads loader.out from its start on each call.
    std::ifstream file(m_folder.file("loader.out"), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace bench
