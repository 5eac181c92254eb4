#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// The live processes (zombies left out) whose program is called name and whose working folder is folder,
// in ascending pid order. The folder tells this test's processes from any other on the machine.
std::vector<pid_t> processesIn(const std::string& name, const std::string& folder);

// The program file a process runs ("" once it ended), as the system resolves it.
std::string programOf(pid_t pid);

// Ends (SIGKILL) every loader, quorrel and updater working in folder and waits until they are gone.
void endProcessesIn(const std::string& folder);

} // namespace e2e
