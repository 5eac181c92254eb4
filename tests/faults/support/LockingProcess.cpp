#include "LockingProcess.h"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace faulttest {

namespace {

// The first line the child writes within 5 s, or what it wrote until it closed its output or time ran out.
std::string firstLine(int fd)
{
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

} // namespace

LockingProcess::LockingProcess(const std::string& strDatabase)
{
    testsupport::SpawnOptions options;
    options.in = testsupport::Redirect::pipe();
    options.out = testsupport::Redirect::pipe();
    try {
        m_pProcess = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{ZQ_SQLITE_LOCKER, strDatabase}, options);
    } catch (const std::runtime_error&) {
        return; // locked() says so
    }
    // The child writes "locked" once it holds the lock, or ends without a word.
    m_bLocked = firstLine(m_pProcess->stdoutPipe()) == "locked\n";
}

LockingProcess::~LockingProcess()
{
    release();
}

void LockingProcess::release()
{
    if (m_pProcess) {
        // End of input tells the child to let go of the lock and end; one that does not is killed.
        m_pProcess->closeStdin();
        m_pProcess->waitOrKill(5000);
        m_pProcess.reset();
    }
    m_bLocked = false;
}

} // namespace faulttest
