#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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

// The same, counting only processes whose real user is the caller's: another player's program of that
// name is not the caller's.
pid_t FindOwnProcessByName(const std::string& imageName);

// Ends at once (SIGKILL) the first process (in ascending id order) that runs the program file fileName of
// folder, and then pauses pauseMs milliseconds. The name is resolved in folder with every symbolic link
// followed, and a process counts only when its executable is that very file (or was, before the file was
// replaced), when it belongs to the caller's user and when it is not the caller itself: a program of the
// same name started from another folder is never touched. Where the system hides a process's executable
// from the caller (a program with more privileges, such as one holding a file capability), a process of
// the caller's user counts when its image name and the name it was started under are fileName.
// When no process matches nothing is done and there is no pause. Returns the id that was signalled, or 0.
pid_t StopProgramOf(const std::string& folder, const std::string& fileName, unsigned pauseMs);

// The running processes named imageName that the caller started, and those that these started in turn, at
// any depth (a web engine's zygotes and their page processes).
std::vector<pid_t> StartedProcessesNamed(const std::string& imageName);

// Ends those of processes still running under imageName: SIGTERM, then up to waitMs milliseconds for them
// to end, then SIGKILL for any left; the caller's ended children are reaped. The list is best taken while
// the processes' tree is whole: one whose parent ended first has another parent, and a new look at the
// caller's descendants would miss it.
void EndProcessesNamed(const std::vector<pid_t>& processes, const std::string& imageName, unsigned waitMs);

// Starts the program fileName of the working folder without arguments, detached from the caller: in
// a session of its own, standard streams on /dev/null, not a child of the caller (nothing to reap).
// It inherits the working folder and no open file but the three standard streams. True when the
// program was started.
bool StartHidden(const std::string& fileName);

// Starts the system tool toolName, found on PATH, with arguments, detached as StartHidden starts a program.
// False when no such tool is installed or it could not be started.
bool StartSystemTool(const std::string& toolName, const std::vector<std::string>& arguments);

// The path of the running program's executable with every symbolic link resolved; empty when the system
// does not tell it.
std::string OwnExecutablePath();

} // namespace platform
