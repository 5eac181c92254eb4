#include "QuorrelProcess.h"

#include "TempDir.h"

namespace {

// Standard input comes from the null device. Standard output is appended to outputFile, and
// standard error follows standard output.
testsupport::SpawnOptions serviceLayout(const std::string& folder, const std::string& outputFile)
{
    testsupport::SpawnOptions options;
    options.folder = folder;
    options.in = testsupport::Redirect::null();
    options.out = testsupport::Redirect::append(outputFile);
    options.err = testsupport::Redirect::toStdout();
    return options;
}

} // namespace

// Starts folder/quorrel with folder as its working folder, writing its output to outputFile.
QuorrelProcess::QuorrelProcess(const std::string& folder, const std::string& outputFile)
    : m_strOutput(outputFile), m_process({folder + "/quorrel"}, serviceLayout(folder, outputFile))
{
}

std::string QuorrelProcess::output() const
{
    return testsupport::readFile(m_strOutput);
}
