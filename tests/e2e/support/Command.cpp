/*
 * Starts other programs two ways: runCommand runs a tool to its end and returns its output and
 * status, while spawnProgram leaves the program running and returns its pid, its output appended
 * to a file.
 */
#include "Command.h"

#include <stdexcept>

#include "ChildProcess.h"

namespace e2e {

using testsupport::ChildProcess;
using testsupport::Redirect;
using testsupport::SpawnOptions;

CommandResult runCommand(const std::vector<std::string>& argv, ErrorOutput errors)
{
    SpawnOptions options;
    options.searchPath = true;
    options.in = Redirect::null();
    options.out = Redirect::pipe();
    // Dropped sends the tool's errors to /dev/null, otherwise they show in the test's own output.
    options.err = errors == ErrorOutput::Dropped ? Redirect::null() : Redirect::inherit();
    CommandResult result;
    try {
        ChildProcess command(argv, options);
        result.out = command.readStdout();
        // An empty wait result becomes status -1.
        result.status = command.waitOrKill().value_or(-1);
    } catch (const std::runtime_error&) {
        // A tool that cannot start reports status -1, as one the hang guard ended.
    }
    return result;
}

pid_t spawnProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& outputFile)
{
    SpawnOptions options;
    options.folder = folder;
    options.in = Redirect::null();
    options.out = Redirect::append(outputFile);
    options.err = Redirect::toStdout();
    // The pid is handed to the caller, who waits for the program itself.
    return ChildProcess(argv, options).release();
}

} // namespace e2e
