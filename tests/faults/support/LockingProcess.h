#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

namespace faulttest {

// Another process holding an exclusive lock on an SQLite database (the program fault_sqlite_locker).
// The constructor returns once the lock is taken; locked() is false when it could not be taken within
// 5 s. The lock ends, and the process is reaped, on release() or destruction.
class LockingProcess
{
public:
    explicit LockingProcess(const std::string& strDatabase);
    ~LockingProcess();
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    bool locked() const { return m_bLocked; }
    void release();

private:
    std::unique_ptr<testsupport::ChildProcess> m_pProcess;
    bool m_bLocked = false;
};

} // namespace faulttest
