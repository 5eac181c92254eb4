/*
 * Starts demo-site on port 0 with the given root, its output captured in a log in a temporary
 * folder, and waits for the listening line that names its port. The same log then serves as the
 * record of requests: newRequests hands out the complete lines written after that line, keeping a
 * byte offset between calls. The destructor sends SIGTERM and waits up to 5 s.
 */
#include "DemoSite.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "HelperInstallation.h"

namespace bench {

namespace {

constexpr const char* kListening = "demo-site: listening on http://127.0.0.1:";

std::string readFrom(const std::string& strFile, std::size_t nOffset)
{
    std::ifstream file(strFile, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(nOffset));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

DemoSite::DemoSite(const std::string& strRoot) : m_folder("zq-bench-site-log")
{
    m_pProcess = std::make_unique<ChildProcess>(
        std::vector<std::string>{programFolder() + "/demo-site", "--port", "0", "--root", strRoot}, m_folder.path(),
        m_folder.file("site.log"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_nPort == 0) {
        const std::string strOutput = readFrom(m_folder.file("site.log"), 0);
        const std::size_t nAt = strOutput.find(kListening);
        // If the listening text is not there yet, nAt is npos and find from npos returns npos too,
        // so both checks fail and the loop polls again.
        const std::size_t nEnd = strOutput.find('\n', nAt);
        if (nAt != std::string::npos && nEnd != std::string::npos) {
            m_nPort =
                static_cast<uint16_t>(std::stoi(strOutput.substr(nAt + std::char_traits<char>::length(kListening))));
            // Skips past the listening line so that newRequests starts with the first request.
            m_nReadUpTo = nEnd + 1;
            break;
        }
        // Gives up if the site has already exited or 10 s have passed, quoting its output so far.
        if (m_pProcess->waitExit(0) || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("demo-site did not come up: " + strOutput);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

DemoSite::~DemoSite()
{
    m_pProcess->signal(SIGTERM);
    m_pProcess->waitExit(5000);
}

std::string DemoSite::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

std::vector<std::string> DemoSite::newRequests()
{
    const std::string strNew = readFrom(m_folder.file("site.log"), m_nReadUpTo);
    std::vector<std::string> vecLines;
    std::size_t nStart = 0;
    // Only whole lines: the site may be writing the next one.
    for (std::size_t nEnd = strNew.find('\n'); nEnd != std::string::npos; nEnd = strNew.find('\n', nStart)) {
        vecLines.push_back(strNew.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    // A trailing partial line is left unread and is picked up by a later call.
    m_nReadUpTo += nStart;
    return vecLines;
}

} // namespace bench
