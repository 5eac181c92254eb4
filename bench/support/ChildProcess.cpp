/*
 * Builds the one spawn layout the benchmarks use and hands it to the tests' child process: the
 * given working folder, input from Redirect::null(), output to the named file or to
 * Redirect::null() when the name is empty, and errors sent with the output.
 */
#include "ChildProcess.h"

namespace bench {

namespace {

testsupport::SpawnOptions benchmarkLayout(const std::string& strWorkDir, const std::string& strOutputFile)
{
    testsupport::SpawnOptions options;
    options.folder = strWorkDir;
    options.in = testsupport::Redirect::null();
    options.out = strOutputFile.empty() ? testsupport::Redirect::null() : testsupport::Redirect::file(strOutputFile);
    options.err = testsupport::Redirect::toStdout();
    return options;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& vecArgs, const std::string& strWorkDir,
                           const std::string& strOutputFile)
    : testsupport::ChildProcess(vecArgs, benchmarkLayout(strWorkDir, strOutputFile))
{
}

} // namespace bench
