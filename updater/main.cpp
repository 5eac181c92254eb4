// updater: stops the resource helper and the launcher, installs every downloaded ".update" file of the
// working folder, and starts the launcher again. It reads no configuration and no command line but
// --help and --version (which end it with status 0 having done nothing), and its work always ends with
// status 1.

#include <climits>
#include <iostream>
#include <unistd.h>

#include "HandOver.h"
#include "UpdateSwapper.h"
#include "platform/Process.h"
#include "util/ProgramInfo.h"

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

    const std::string folder = workingFolder();
    // The launcher that started this updater holds the folder's update lock until it has ended, and a
    // launcher in the middle of a download holds it until the download is over: the pass waits for both.
    // A folder whose lock file cannot be made cannot be updated either; the pass runs all the same.
    updater::FolderLock lock;
    lock.lock(folder);

    // Only the programs of this folder are stopped: a program of the same name started from elsewhere
    // keeps running, and so does this updater when an update replaces its own file.
    platform::StopProgramOf(folder, platform::kHelperImage, kStopPauseMs);
    platform::StopProgramOf(folder, platform::kLoaderImage, kStopPauseMs);

    updater::UpdateSwapper swapper(
        folder, [&folder](const std::string& name) { platform::StopProgramOf(folder, name, kStopPauseMs); }, std::cout);
    swapper.run();
    // The renames reach the disk before the new launcher runs, and before the record of what is left,
    // which tells the launcher that this pass was complete.
    updater::syncFolder(folder);
    updater::recordLeftovers(folder);
    lock.unlock();

    platform::StartHidden(platform::kLoaderImage);
    return 1;
}
