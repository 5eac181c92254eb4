// updater: stops the resource helper and the launcher, installs every downloaded ".update" file of the
// working folder, and starts the launcher again. It reads no command line and no configuration, and it
// always exits with status 1.

#include "UpdateSwapper.h"
#include "platform/Process.h"

#include <iostream>
#include <limits.h>
#include <unistd.h>

namespace {

// The only grace period a stopped program gets before its files are replaced.
constexpr unsigned kStopPauseMs = 100;

std::string workingFolder()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string(".");
}

} // namespace

int main()
{
    platform::StopProcessByName(platform::kHelperImage, kStopPauseMs);
    platform::StopProcessByName(platform::kLoaderImage, kStopPauseMs);

    updater::UpdateSwapper swapper(
        workingFolder(), [](const std::string& imageName) { platform::StopProcessByName(imageName, kStopPauseMs); },
        std::cout);
    swapper.run();

    platform::StartHidden(platform::kLoaderImage);
    return 1;
}
