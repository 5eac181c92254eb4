// quorrel: the resource helper service. It has no window and reads no arguments; the launcher starts it
// in the installation folder, and it ends by itself once no launcher runs.

#include <csignal>

#include "Service.h"
#include "crash/CrashReporter.h"

int main()
{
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
