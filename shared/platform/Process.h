#pragma once

#include <string>
#include <sys/types.h>

// Process functions shared by the three programs. A process's image name is the file name of its
// executable ("loader", "quorrel", "updater"), compared exactly and case-sensitively.
namespace platform {

// The image names of the three programs, defined once.
extern const char* const kLoaderImage;
extern const char* const kHelperImage;
extern const char* const kUpdaterImage;

// The id of the first running process (in ascending id order) whose image name equals imageName,
// or 0 when there is none. Processes that have ended but are not yet reaped do not count.
pid_t FindProcessByName(const std::string& imageName);

// True when process pid is running and its image name equals imageName. Cheap: one small read, so a
// caller that polls can re-check the process it found last time before walking every process.
bool IsProcessNamed(pid_t pid, const std::string& imageName);

// Ends the first process named imageName at once (SIGKILL) and then pauses pauseMs milliseconds.
// When no process matches nothing is done and there is no pause. Returns the id that was signalled, or 0.
pid_t StopProcessByName(const std::string& imageName, unsigned pauseMs);

// Starts the program fileName of the working folder without arguments, detached from the caller: in
// a session of its own, standard streams on /dev/null, not a child of the caller (nothing to reap).
// It inherits the working folder. True when the program was started.
bool StartHidden(const std::string& fileName);

} // namespace platform
