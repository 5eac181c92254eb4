#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// Watches for a running process of one image name, cheaply enough to ask every tick: the process found
// last time is re-checked with one small read, and only when it is gone are all processes walked.
// Main thread only (it remembers the last process found).
class ProcessWatch
{
public:
    using FindFn = std::function<pid_t(const std::string&)>;
    using IsNamedFn = std::function<bool(pid_t, const std::string&)>;

    // By default the platform's process functions, counting only processes of the caller's own user: another
    // player's launcher is not this helper's. Tests pass their own.
    explicit ProcessWatch(std::string strImageName, FindFn fnFind = nullptr, IsNamedFn fnIsNamed = nullptr);

    // The id of a running process of the watched name, or 0 when none runs.
    pid_t find();

private:
    std::string m_strImageName;
    FindFn m_fnFind;
    IsNamedFn m_fnIsNamed;
    pid_t m_nLastPid = 0;
};
