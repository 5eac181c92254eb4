#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

#include "ChildProcess.h"

namespace testsupport {

// A copy of /bin/sleep as folder/name, started as the given user (through setpriv, so the caller must be
// root), sleeping until it is killed on destruction. Folder and file are opened to every user, so that the other user
// can run it. pid() is 0 when it could not be started.
class ForeignProcess
{
public:
    ForeignProcess(const std::string& folder, const std::string& name, uid_t user);
    ~ForeignProcess();
    ForeignProcess(const ForeignProcess&) = delete;
    ForeignProcess& operator=(const ForeignProcess&) = delete;

    pid_t pid() const { return m_pProcess ? m_pProcess->pid() : 0; }

private:
    std::unique_ptr<ChildProcess> m_pProcess;
};

} // namespace testsupport
