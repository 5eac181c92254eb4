#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zrel {

// Exit codes of zanthora-release.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the command could not be done, or verify found a mismatch
constexpr int kExitUsage = 2;  // the command line is wrong

// Carries out one command line of zanthora-release (the arguments after the program name). Results go
// to out, failures to err; the return value is the program's exit status. No private key byte is ever
// written to either stream.
class ReleaseCommands
{
public:
    ReleaseCommands(std::ostream& out, std::ostream& err);

    int run(const std::vector<std::string>& args);

    static const char* usage();

private:
    int keygen(const std::string& keyFile);
    int publicKey(const std::string& keyFile);
    int publish(const std::string& version, const std::string& fromDir, const std::string& keyFile,
                const std::string& outDir, const std::string& nextKeyFile);
    int verify(const std::string& publicKey, const std::string& dir);
    int fail(const std::string& message);
    int usageError(const std::string& message);

    std::ostream& m_out;
    std::ostream& m_err;
};

} // namespace zrel
