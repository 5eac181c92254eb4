/*
 * Builds a throwaway quorrel installation and runs it as a child process for benchmarks. The
 * constructor copies the program, its two libraries and a sleep copy named loader from the folder
 * the benchmark runs from, then runs zanthora-db in the new folder to create both databases.
 * cacheFile and recordVersions seed res/ and the resource_version table before start. start waits
 * for the resource port, launches loader and quorrel, and returns once the port accepts. stop ends
 * loader first and then waits for quorrel to end by itself.
 */
#include "HelperInstallation.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <sqlite3.h>

#include "LoopbackClient.h"
#include "LoopbackListener.h"
#include "Pattern.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// Upper bound on how long start polls for the resource port; at one poll per 100 ms that is about
// 1200 attempts.
constexpr auto kPortWait = std::chrono::seconds(120);

// Owns one sqlite3 handle, opened in the constructor and closed in the destructor; copying is
// deleted so no second object closes the same handle.
class SqliteConnection
{
public:
    explicit SqliteConnection(const std::string& strFile)
    {
        if (sqlite3_open(strFile.c_str(), &m_pDb) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + strFile);
        }
    }
    ~SqliteConnection() { sqlite3_close(m_pDb); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const std::string& strSql)
    {
        char* pszError = nullptr;
        if (sqlite3_exec(m_pDb, strSql.c_str(), nullptr, nullptr, &pszError) != SQLITE_OK) {
            // sqlite3_exec may leave the message null, so "?" stands in; the text is copied before
            // sqlite3_free releases it.
            const std::string strError = pszError != nullptr ? pszError : "?";
            sqlite3_free(pszError);
            throw std::runtime_error("sqlite: " + strError);
        }
    }
    sqlite3* handle() { return m_pDb; }

private:
    sqlite3* m_pDb = nullptr;
};

} // namespace

std::string programFolder()
{
    // /proc/self/exe is the kernel's link to the running executable, so its parent is the
    // benchmark binary's folder whatever the working directory is.
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

HelperInstallation::HelperInstallation() : m_folder("zq-bench-install"), m_strStageDir(programFolder())
{
    for (const char* szFile : {"quorrel", "libgeneral.so", "libnet.so"}) {
        // copy_file without options throws when the target already exists, so each file is copied
        // into a folder that does not yet hold it.
        fs::copy_file(m_strStageDir + "/" + szFile, file(szFile));
    }
    // The launcher stand-in: a sleeping program whose image name is "loader".
    fs::copy_file("/bin/sleep", file("loader"));
    // The tool runs with the installation folder as working directory, so the relative database
    // names land inside it.
    runTool({m_strStageDir + "/zanthora-db", "init-config", "cfgdata.s3db"});
    runTool({m_strStageDir + "/zanthora-db", "init-resdata", "resdata.s3db"});
    fs::create_directory(file("res"));
}

HelperInstallation::~HelperInstallation()
{
    // Both children are destroyed here, helper first, before m_folder is destroyed after this
    // body.
    m_pHelper.reset();
    m_pLoader.reset();
}

void HelperInstallation::runTool(const std::vector<std::string>& vecArgs)
{
    ChildProcess tool(vecArgs, path());
    // Waits up to 30 s; a timeout (empty optional) and a non-zero status both count as failure,
    // and vecArgs[1], the subcommand, names it in the message.
    const auto optStatus = tool.waitExit(30000);
    if (!optStatus || *optStatus != 0) {
        throw std::runtime_error("zanthora-db " + vecArgs[1] + " failed");
    }
}

void HelperInstallation::cacheFile(const std::string& strName, const std::string& strContent,
                                   const std::string& strVersion)
{
    // The path relative to the installation, e.g. name "gfx/a.swf" gives "res/gfx/a.swf", used
    // both as the file written and as the name in the version row.
    const std::string strCachePath = "res/" + strName;
    // Creates nested folders such as res/gfx when the name contains slashes.
    fs::create_directories(fs::path(file(strCachePath)).parent_path());
    writeFile(file(strCachePath), strContent);
    recordVersions({{strCachePath, strVersion}});
}

void HelperInstallation::recordVersions(const std::vector<std::pair<std::string, std::string>>& vecRows)
{
    SqliteConnection db(file("resdata.s3db"));
    // All inserts share one transaction; when a throw skips COMMIT, the open transaction is rolled
    // back as the connection closes.
    db.exec("BEGIN");
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "INSERT INTO resource_version(name, version) VALUES(?, ?)", -1, &pStatement,
                           nullptr) != SQLITE_OK) {
        throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db.handle())));
    }
    for (const auto& [strName, strVersion] : vecRows) {
        // SQLITE_TRANSIENT makes sqlite copy the text, so the bindings do not depend on the
        // strings outliving the step.
        sqlite3_bind_text(pStatement, 1, strName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pStatement, 2, strVersion.c_str(), -1, SQLITE_TRANSIENT);
        const int nResult = sqlite3_step(pStatement);
        // The result is saved and the statement reset before the check, so the next row can bind
        // into it.
        sqlite3_reset(pStatement);
        if (nResult != SQLITE_DONE) {
            sqlite3_finalize(pStatement);
            throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db.handle())));
        }
    }
    sqlite3_finalize(pStatement);
    db.exec("COMMIT");
}

void HelperInstallation::start()
{
    // On a shared machine the test suite may hold the ports for a while: wait for it rather than fail.
    const auto deadline = std::chrono::steady_clock::now() + kPortWait;
    bool bTold = false;
    // portFree fails while another process listens on 8490, since its bind with address reuse is
    // then refused.
    while (!portFree(kResourcePort)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("port 8490 stayed taken: another quorrel, benchmark or the test suite runs");
        }
        if (!bTold) {
            std::fprintf(stderr, "waiting for port 8490 (another quorrel runs)...\n");
            bTold = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The loader starts first, as sleep with 3600, so it lasts an hour unless ended.
    m_pLoader = std::make_unique<ChildProcess>(std::vector<std::string>{file("loader"), "3600"}, path());
    // quorrel's standard output and error go to quorrel.out in the folder, which output() reads
    // back.
    m_pHelper = std::make_unique<ChildProcess>(std::vector<std::string>{file("quorrel")}, path(), file("quorrel.out"));
    // Retries for up to 10 s until quorrel accepts; the returned connection is dropped and closed
    // at once.
    testsupport::LoopbackClient::connectTo(kResourcePort, 10000);
    // waitExit(0) checks without waiting: a status means quorrel has already ended even though the
    // port accepted.
    if (const auto optStatus = m_pHelper->waitExit(0)) {
        // Tests on this machine stop processes by name, and the launcher stand-in must run.
        throw std::runtime_error("quorrel ended at start with status " + std::to_string(*optStatus) +
                                 " (137: killed; is a test that stops processes named quorrel running?):\n" + output());
    }
    const std::string strOutput = output();
    // quorrel can still be running after a failed bind, so its output is searched for the message
    // of either port.
    for (const char* szPort : {"8490 bind failed!", "8590 bind failed!"}) {
        if (strOutput.find(szPort) != std::string::npos) {
            throw std::runtime_error(std::string("quorrel: ") + szPort);
        }
    }
}

pid_t HelperInstallation::helperPid() const
{
    if (!m_pHelper) {
        throw std::logic_error("quorrel was not started");
    }
    return m_pHelper->pid();
}

int HelperInstallation::stop(int nTimeoutMs)
{
    m_pLoader.reset(); // killed and reaped: no launcher runs any more
    if (!m_pHelper) {
        return -1;
    }
    // Waits up to nTimeoutMs for quorrel to end once the loader is gone; the reset then disposes
    // of the process either way, and a timeout returns -1.
    const auto optStatus = m_pHelper->waitExit(nTimeoutMs);
    m_pHelper.reset();
    return optStatus ? *optStatus : -1;
}

std::string HelperInstallation::output() const
{
    // The file is opened afresh on each call, so the text holds everything written up to now.
    std::ifstream file(m_folder.file("quorrel.out"), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace bench
