// quorrel: the resource helper service. It has no window and reads no arguments but --help and --version;
// the launcher starts it in the installation folder, and it ends by itself once no launcher runs.

#include <csignal>

#include "Service.h"
#include "crash/CrashReporter.h"
#include "util/ProgramInfo.h"

int main(int argc, char** argv)
{
    const util::ProgramText text{
        "quorrel", "[--help | --version]",
        "The resource helper of the Zanthora launcher: it serves the game's files from the installation\n"
        "folder's cache on loopback ports and ends once no launcher runs. The launcher starts it in the\n"
        "installation folder without arguments.\n"};
    if (const int nStatus = util::AnswerCommandLine(argc, argv, text, util::OtherArguments::Refuse); nStatus >= 0) {
        return nStatus;
    }

    installCrashReporter();

    // A client that closes its connection while a reply is being written must not end the service: a
    // failed send is an error result, never a signal.
    std::signal(SIGPIPE, SIG_IGN);

    ServiceStart();
    ServiceLoop();
    ServiceStop();

    removeCrashReporter();

    // Every orderly end has status 1.
    return 1;
}
