#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "util/UniqueResource.h"

namespace testsupport {

// Where one standard stream of a child goes.
struct Redirect
{
    enum class Kind
    {
        Inherit,    // this process's own stream
        Null,       // /dev/null
        File,       // a file, made anew
        AppendFile, // a file, appended to (made when missing)
        Pipe,       // a pipe whose other end the ChildProcess holds
        Stdout      // standard error only: wherever standard output goes
    };
    Kind kind = Kind::Inherit;
    std::string path;

    static Redirect inherit() { return {Kind::Inherit, {}}; }
    static Redirect null() { return {Kind::Null, {}}; }
    static Redirect file(const std::string& path) { return {Kind::File, path}; }
    static Redirect append(const std::string& path) { return {Kind::AppendFile, path}; }
    static Redirect pipe() { return {Kind::Pipe, {}}; }
    static Redirect toStdout() { return {Kind::Stdout, {}}; }
};

// How a child starts. By default it inherits this process's working folder, environment and streams.
struct SpawnOptions
{
    std::string folder;                  // its working folder; empty: this process's
    std::vector<std::string> extraEnv;   // "NAME=value" entries, each in place of this process's NAME
    std::vector<std::string> droppedEnv; // names of this process's environment left out
    bool searchPath = false;             // argv[0] looked up on the PATH
    // The child leads a process group of its own, which kill() and the destructor end whole: the processes
    // it starts in turn (a launcher's web engine) end with it, even when it has ended first.
    bool ownProcessGroup = false;
    Redirect in;
    Redirect out;
    Redirect err;
};

// The exit status a wait status stands for: the code a program ended with, 128 + the signal that ended it.
int exitStatusOf(int waitStatus);

// A program started by a test or a benchmark. Killed and reaped on destruction if it still runs, so no
// test leaves a process behind.
class ChildProcess
{
public:
    // Starts argv[0] with the other arguments; throws std::runtime_error with the reason when it cannot.
    explicit ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // This process's ends of the pipes asked for (-1 where none was).
    int stdinPipe() const { return m_stdin.get(); }
    int stdoutPipe() const { return m_stdout.get(); }
    int stderrPipe() const { return m_stderr.get(); }
    // Closes the child's standard input pipe: it reads end of file.
    void closeStdin() { m_stdin.reset(); }
    // Everything the child writes into its standard output (or error) pipe until it closes it, for at most
    // timeoutMs; the pipe is closed afterwards.
    std::string readStdout(int timeoutMs = kHangGuardMs);
    std::string readStderr(int timeoutMs = kHangGuardMs);

    // True while the child has not ended (it is not reaped here).
    bool running() const;
    // Sends a signal unless the child has ended and been reaped.
    void signal(int number);
    // Ends the child at once (SIGKILL) and reaps it, unless it has ended already; with a process group of its
    // own, whatever remains of the group is ended too.
    void kill();
    // The wait status once the child ended by itself and was reaped (WIFSIGNALED tells a signal from an
    // exit code of 128 or more); -1 before, or when it was killed here.
    int waitStatus() const { return m_nWaitStatus; }
    // The exit status once the child ended within timeoutMs; nothing while it still runs.
    std::optional<int> waitExit(int timeoutMs);
    // Gives the process up without killing it: the caller reaps it (a program that others end, as an
    // updater ends the launcher).
    pid_t release();
    // Waits for the end with a hang guard: a child still running after timeoutMs is killed and nothing is
    // returned.
    std::optional<int> waitOrKill(int timeoutMs = kHangGuardMs);

    // Long enough for any program of this project under a sanitizer on a loaded two-core machine. There a
    // sanitized program's run was seen to stall for 20 s to over two minutes in a process it had just made:
    // in LeakSanitizer's pass at its exit (the program ptrace-stopped while the tracer it cloned scans its
    // memory) or in its detached start's child before the exec. Only a run that never ends meets this guard.
    static constexpr int kHangGuardMs = 600000;

private:
    pid_t m_pid = 0;
    std::optional<int> m_optStatus;
    int m_nWaitStatus = -1;
    bool m_bKilled = false;
    bool m_bOwnGroup = false;
    UniqueFd m_stdin;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// What a program run to its end left: its exit status (nothing when the hang guard had to kill it) and the
// standard output and error it wrote.
struct ChildResult
{
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Runs argv to its end under the hang guard. Both output streams go to files in a temporary folder, so
// any amount of output is fine (options.out and options.err are replaced); standard input is /dev/null
// unless options say otherwise.
ChildResult runToEnd(const std::vector<std::string>& argv, SpawnOptions options = {},
                     int timeoutMs = ChildProcess::kHangGuardMs);

} // namespace testsupport
