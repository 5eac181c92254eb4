#pragma once

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace bench {

// A program started by a benchmark, the tests' child process laid out the one way the benchmarks start
// programs. Killed and reaped on destruction if it still runs.
class ChildProcess : public testsupport::ChildProcess
{
public:
    // Starts vecArgs[0] (a path) with the other arguments, in strWorkDir, standard input from /dev/null and
    // standard output and error into strOutputFile (/dev/null when empty). Throws when it cannot start.
    ChildProcess(const std::vector<std::string>& vecArgs, const std::string& strWorkDir,
                 const std::string& strOutputFile = "");
};

} // namespace bench
