#pragma once

// What a test prints when a program it runs does not end within its hang guard: enough to tell where
// the program waits and on whom, read from /proc (and gdb, where installed) before the program is killed.

#include <string>
#include <sys/types.h>

namespace testsupport {

// Where each thread of process pid waits (state, kernel wait channel and stack), the pipes it holds, and the
// same for every other process the caller can see, with the gdb stacks of those named imageName (a child
// between its fork and its exec still has its parent's name).
std::string hangReport(pid_t pid, const std::string& imageName = "updater");

} // namespace testsupport
