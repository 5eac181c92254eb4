// updater: stops the resource helper and the launcher, installs every downloaded ".update" file of the
// working folder, and starts the launcher again. It reads no configuration and no command line but
// --help and --version (which end it with status 0 having done nothing), and its work always ends with
// status 1.

#include "UpdateSwapper.h"
#include "platform/Process.h"
#include "util/ProgramInfo.h"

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

int main(int argc, char** argv)
{
    const util::ProgramText text{
        "updater", "[--help | --version]",
        "Installs the Zanthora client's downloaded updates: in its working folder (the installation\n"
        "folder) it stops the resource helper and the launcher, puts each downloaded NAME.update file in\n"
        "the place of NAME, and starts the launcher again. The launcher starts it without arguments.\n"};
    if (const int status = util::AnswerCommandLine(argc, argv, text, util::OtherArguments::Refuse); status >= 0) {
        return status;
    }

    platform::StopProcessByName(platform::kHelperImage, kStopPauseMs);
    platform::StopProcessByName(platform::kLoaderImage, kStopPauseMs);

    updater::UpdateSwapper swapper(
        workingFolder(), [](const std::string& imageName) { platform::StopProcessByName(imageName, kStopPauseMs); },
        std::cout);
    swapper.run();

    platform::StartHidden(platform::kLoaderImage);
    return 1;
}
