/*
 * Starts test programs with posix_spawn and looks after them until they end. The constructor lays
 * out the child's working folder, stream redirections and process group through the local
 * FileActions and SpawnAttributes wrappers, builds the child's environment from this process's
 * own, and spawns; each pipe's parent end is kept in m_stdin, m_stdout or m_stderr. waitExit polls
 * waitpid and records the status, and kill sends SIGKILL and reaps the child. m_optStatus and
 * m_bKilled together mark a child already reaped, so running and signal leave its pid alone.
 * release hands the pid over and leaves the destructor nothing to do, and runToEnd wraps a whole
 * run with output files.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TempDir.h"

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Returns pointers into the strings themselves, ending in the nullptr that argv and envp arrays
// need. The strings must stay alive and unchanged until the spawn returns, and they must be
// mutable, which is why the constructor copies the const argv first.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// An entry with no '=' makes find return npos, so the whole entry is its name.
std::string nameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

bool named(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& candidate : names) {
        if (candidate == name) {
            return true;
        }
    }
    return false;
}

// This process's environment less the dropped names and the names the extra entries set, then the extra
// entries.
std::vector<std::string> environmentFor(const SpawnOptions& options)
{
    // The names to remove are the dropped ones plus each name an extra entry sets. With extraEnv
    // "TZ=UTC0", for example, this process's TZ is left out and the new TZ is appended, so the
    // child does not see both values.
    std::vector<std::string> replaced = options.droppedEnv;
    for (const std::string& entry : options.extraEnv) {
        replaced.push_back(nameOf(entry));
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!named(replaced, nameOf(*entry))) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), options.extraEnv.begin(), options.extraEnv.end());
    return environment;
}

// The spawn's file actions, and the pipes whose child ends they hand over.
class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &m_actions; }

    void changeFolder(const std::string& folder)
    {
        // An empty folder keeps this process's working folder; the change of folder runs in the
        // child before the program starts.
        if (!folder.empty()) {
            posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str());
        }
    }

    // Lays out one stream; a pipe's parent end is returned.
    UniqueFd redirect(int stream, const Redirect& redirect)
    {
        const int writeFlags = O_WRONLY | O_CREAT;
        switch (redirect.kind) {
        case Redirect::Kind::Inherit:
            return UniqueFd();
        case Redirect::Kind::Null:
            // Standard input is opened read-only and the output streams write-only; the open
            // happens in the child, not here.
            posix_spawn_file_actions_addopen(&m_actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
            return UniqueFd();
        case Redirect::Kind::File:
            // File truncates and AppendFile appends; both create a missing file with mode 0644,
            // less the umask.
            posix_spawn_file_actions_addopen(&m_actions, stream, redirect.path.c_str(), writeFlags | O_TRUNC, 0644);
            return UniqueFd();
        case Redirect::Kind::AppendFile:
            posix_spawn_file_actions_addopen(&m_actions, stream, redirect.path.c_str(), writeFlags | O_APPEND, 0644);
            return UniqueFd();
        case Redirect::Kind::Stdout:
            // Copies whatever descriptor 1 is in the child at that point. File actions run in the
            // order they were added, and the constructor lays out stdout before stderr, so stderr
            // follows stdout's own redirection.
            posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, stream);
            return UniqueFd();
        case Redirect::Kind::Pipe:
            return pipeFor(stream);
        }
        // Reached only for a value outside the listed kinds, which then inherits.
        return UniqueFd();
    }

private:
    UniqueFd pipeFor(int stream)
    {
        int fds[2];
        // O_CLOEXEC keeps both ends from passing into the child or into any other spawned program;
        // dup2 onto 0, 1 or 2 clears the flag on the copy, so the child still gets its stream.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        // Only for standard input does the child take the read end fds[0]; for an output stream it
        // writes into fds[1], and this process reads fds[0].
        const bool bChildReads = stream == STDIN_FILENO;
        UniqueFd childEnd(bChildReads ? fds[0] : fds[1]);
        posix_spawn_file_actions_adddup2(&m_actions, childEnd.get(), stream);
        // Kept open until this FileActions is destroyed after the spawn, because the dup2 action
        // refers to the descriptor's number; closing it earlier could let a later pipe take that
        // number.
        m_childEnds.push_back(std::move(childEnd));
        return UniqueFd(bChildReads ? fds[1] : fds[0]);
    }

    posix_spawn_file_actions_t m_actions;
    // Closed here once the child has its copies.
    std::vector<UniqueFd> m_childEnds;
};

// The spawn's attributes: a process group of the child's own when asked for.
class SpawnAttributes
{
public:
    // A process group id of 0 makes the child's group id equal to its own pid, which kill() relies
    // on when it signals -m_pid.
    explicit SpawnAttributes(bool bOwnProcessGroup)
    {
        posix_spawnattr_init(&m_attributes);
        if (bOwnProcessGroup) {
            posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&m_attributes, 0);
        }
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Reads fd until end of file or the deadline.
std::string drain(UniqueFd& fd, int timeoutMs)
{
    // Polls with the time left on each round, so timeoutMs bounds the whole read and not each
    // read. A poll that times out or fails loops back, and the deadline check then ends it; end of
    // file or a read error ends the loop. The fd is closed in every case, so a second call returns
    // "" at once.
    std::string text;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd.valid()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd ready{fd.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::read(fd.get(), buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    fd.reset();
    return text;
}

} // namespace

// Shell convention: an exit code as it is, a signal as 128 plus its number, so SIGKILL (9) gives
// 137; a status that is neither gives -1.
int exitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    if (argv.empty()) {
        throw std::invalid_argument("a child process needs a program");
    }
    // The helpers' destructors run when the constructor ends, after the spawn, freeing the file
    // actions and attributes and closing the child's pipe ends; on a throw they clean up the same
    // way.
    FileActions actions;
    SpawnAttributes attributes(options.ownProcessGroup);
    actions.changeFolder(options.folder);
    m_stdin = actions.redirect(STDIN_FILENO, options.in);
    m_stdout = actions.redirect(STDOUT_FILENO, options.out);
    m_stderr = actions.redirect(STDERR_FILENO, options.err);

    // Mutable copies for pointersTo; these vectors must outlive the spawn call.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environmentFor(options);
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<char*> environmentPointers = pointersTo(environment);
    // posix_spawnp looks argv[0] up on the PATH, while posix_spawn uses it as given. Both return
    // the error number instead of setting errno, hence strerror(error).
    const int error = options.searchPath ? ::posix_spawnp(&m_pid, argv[0].c_str(), actions.get(), attributes.get(),
                                                          argumentPointers.data(), environmentPointers.data())
                                         : ::posix_spawn(&m_pid, argv[0].c_str(), actions.get(), attributes.get(),
                                                         argumentPointers.data(), environmentPointers.data());
    if (error != 0) {
        m_pid = 0;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    m_bOwnGroup = options.ownProcessGroup;
}

ChildProcess::~ChildProcess()
{
    // Kills and reaps a child still running; a released or already reaped child is left alone,
    // apart from ending a remaining process group of its own.
    kill();
}

std::string ChildProcess::readStdout(int timeoutMs)
{
    return drain(m_stdout, timeoutMs);
}

std::string ChildProcess::readStderr(int timeoutMs)
{
    return drain(m_stderr, timeoutMs);
}

bool ChildProcess::running() const
{
    // Once the child is reaped its pid may belong to another process, so the recorded state
    // answers instead of waitid.
    if (m_optStatus || m_bKilled) {
        return false;
    }
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so waitExit can still collect its status; WNOHANG makes
    // waitid return at once with si_pid 0 while the child has not ended. A failing waitid reads as
    // not running.
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void ChildProcess::signal(int number)
{
    // Same guard as running(): no signal goes to a pid already reaped here.
    if (!m_optStatus && !m_bKilled) {
        ::kill(m_pid, number);
    }
}

void ChildProcess::kill()
{
    // Runs even after waitExit has reaped the child, so the processes it started in its group
    // still end. m_pid > 0 keeps it from ever sending to -0, which would be this process's own
    // group.
    if (m_bOwnGroup && m_pid > 0) {
        // The group outlives its leader while any member runs; once none does, this finds no group. Sent once:
        // the group's number may be taken again later.
        ::kill(-m_pid, SIGKILL);
        m_bOwnGroup = false;
    }
    if (m_optStatus || m_bKilled) {
        return;
    }
    ::kill(m_pid, SIGKILL);
    // Retries only when a signal interrupts the wait; any other failure ends the loop, and the
    // child still counts as killed.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_bKilled = true;
}

// Polls with WNOHANG every 2 ms instead of blocking, so the deadline can be kept; a timeoutMs of 0
// or less still makes one check. A child already reaped returns at once: its status, or nothing
// after kill.
std::optional<int> ChildProcess::waitExit(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_optStatus && !m_bKilled) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_nWaitStatus = status;
            m_optStatus = exitStatusOf(status);
            break;
        }
        // An interrupted waitpid is retried; any other error, such as a child already reaped
        // elsewhere, throws.
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
        if (Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m_optStatus;
}

std::optional<int> ChildProcess::waitOrKill(int timeoutMs)
{
    const std::optional<int> status = waitExit(timeoutMs);
    if (!status) {
        kill();
    }
    return status;
}

pid_t ChildProcess::release()
{
    m_bKilled = true; // nothing is left for the destructor to do
    // Also clears the group flag, so the destructor sends no kill to the released child's group.
    m_bOwnGroup = false;
    return m_pid;
}

ChildResult runToEnd(const std::vector<std::string>& argv, SpawnOptions options, int timeoutMs)
{
    // Output goes to files instead of pipes, so a child writing a lot never blocks on a full pipe
    // while this waits; the files are read only after the child has ended or been killed.
    const TempDir streams;
    options.out = Redirect::file(streams.file("stdout"));
    options.err = Redirect::file(streams.file("stderr"));
    // Inherit becomes /dev/null, so a child that reads input sees end of file instead of waiting
    // on this process's input; any other choice is kept.
    if (options.in.kind == Redirect::Kind::Inherit) {
        options.in = Redirect::null();
    }
    ChildProcess child(argv, options);
    ChildResult result;
    result.status = child.waitOrKill(timeoutMs);
    result.out = readFile(streams.file("stdout"));
    result.err = readFile(streams.file("stderr"));
    return result;
}

} // namespace testsupport
