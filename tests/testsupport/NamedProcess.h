#pragma once

#include <string>
#include <sys/types.h>

#include "ChildProcess.h"

namespace testsupport {

// A real process whose image name is chosen by the test: a copy of /bin/sleep under that name in the
// given folder, sleeping until it is killed. Killed and reaped on destruction, so it lives exactly as long
// as the object.
class NamedProcess
{
public:
    NamedProcess(const std::string& folder, const std::string& name);
    ~NamedProcess();
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    pid_t pid() const { return m_process.pid(); }
    // Waits for the process to end; true when it was ended by SIGKILL.
    bool reap();
    // True while the process has not ended (it is not reaped here).
    bool running() const { return m_process.running(); }

private:
    ChildProcess m_process;
};

// Polls pred every 10 ms for up to timeoutMs; true as soon as it holds. The default only tells a hang from
// a slow start: programs under a sanitizer on a busy two-core machine take many seconds.
template <typename Pred> bool waitFor(Pred pred, int timeoutMs = 60000);

} // namespace testsupport

#include <chrono>
#include <thread>

template <typename Pred> bool testsupport::waitFor(Pred pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
