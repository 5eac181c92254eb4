/*
 * Starts the demo site as a child process on a port the system picks, learns that port from the
 * line the site prints into its log file, and answers every question about requests by reading
 * that whole file again. The constructor returns only once the port is known, so base() and port()
 * are usable from then on. served and requested count matching log lines. kill and the destructor
 * reap the child; kill sets m_pid to 0, so the child is reaped once.
 */
#include "DemoSite.h"

#include <csignal>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "Command.h"
#include "NamedProcess.h"
#include "TempDir.h"

namespace e2e {

DemoSite::DemoSite(const std::string& root, const std::string& logFile, const std::vector<std::string>& extraArgs)
    : m_strLogFile(logFile)
{
    // Port 0 lets the system choose a free port, and the printed listening line is the only way to
    // learn which one it chose.
    std::vector<std::string> argv = {ZQ_DEMO_SITE, "--port", "0", "--root", root};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    m_pid = spawnProgram(argv, root, logFile);
    const std::string marker = "listening on http://127.0.0.1:";
    // The result of waitFor is not used: the log is read and searched again below, so a time-out
    // ends in the throw.
    testsupport::waitFor([&] { return log().find(marker) != std::string::npos; }, 10000);
    const std::string text = log();
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        // The child is killed and reaped here because a constructor that throws gets no destructor
        // call.
        kill();
        throw std::runtime_error("the demo site did not start: " + text);
    }
    // stoi reads the digits after the marker and stops at the first non-digit, so "…:40123\n"
    // gives 40123.
    m_nPort = std::stoi(text.substr(at + marker.size()));
}

DemoSite::~DemoSite()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // The site gets 3 s to end on SIGTERM. Polling with WNOHANG both checks for the exit and
        // reaps the child; otherwise kill sends SIGKILL and waits.
        if (!testsupport::waitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 3000)) {
            kill();
        }
    }
}

std::string DemoSite::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

int DemoSite::served(const std::string& targetPrefix, int status) const
{
    std::istringstream lines(log());
    const std::string start = std::to_string(status) + " GET " + targetPrefix;
    int nCount = 0;
    for (std::string line; std::getline(lines, line);) {
        // With status 200 and prefix "/update", a line matches when it starts with "200 GET
        // /update", as "200 GET /update/update.ini" does; "404 GET /update/x" does not.
        nCount += line.compare(0, start.size(), start) == 0 ? 1 : 0;
    }
    return nCount;
}

int DemoSite::requested(const std::string& targetPrefix) const
{
    std::istringstream lines(log());
    const std::string method = " GET " + targetPrefix;
    int nCount = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(' ');
        // The comparison starts at the first space, just after the status, so any status counts. A
        // line with no space is not counted.
        nCount += at != std::string::npos && line.compare(at, method.size(), method) == 0 ? 1 : 0;
    }
    return nCount;
}

std::string DemoSite::log() const
{
    // Empty until the site has created its log file.
    return testsupport::fileExists(m_strLogFile) ? testsupport::readFile(m_strLogFile) : std::string();
}

void DemoSite::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // Once m_pid is 0, a second kill and the destructor do nothing.
        m_pid = 0;
    }
}

} // namespace e2e
