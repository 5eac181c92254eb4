#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "util/UniqueResource.h"

namespace platform {

const char* const kLoaderImage = "loader";
const char* const kHelperImage = "quorrel";
const char* const kUpdaterImage = "updater";

namespace {

// The kernel keeps at most 15 characters of the executable's name in comm.
constexpr std::size_t kCommLength = 15;

bool readSmallFile(const std::string& path, std::string& content)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    char buffer[512];
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0) {
        return false;
    }
    content.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// The process's image name as the kernel keeps it (at most kCommLength characters), without its line end.
bool readComm(pid_t pid, std::string& comm)
{
    if (!readSmallFile("/proc/" + std::to_string(pid) + "/comm", comm)) {
        return false;
    }
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return true;
}

// The state letter of /proc/<pid>/stat follows the last ')' (the name itself may hold parentheses).
bool isZombie(pid_t pid)
{
    std::string stat;
    if (!readSmallFile("/proc/" + std::to_string(pid) + "/stat", stat)) {
        return true;
    }
    const std::string::size_type close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// The parent's id follows the state letter in /proc/<pid>/stat; 0 when it cannot be read.
pid_t parentOf(pid_t pid)
{
    std::string stat;
    if (!readSmallFile("/proc/" + std::to_string(pid) + "/stat", stat)) {
        return 0;
    }
    const std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) {
        return 0;
    }
    return static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
}

std::string baseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// Names longer than comm holds are confirmed with the executable's path.
bool longNameMatches(pid_t pid, const std::string& imageName)
{
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) {
        return false;
    }
    std::string path(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    return baseName(path) == imageName;
}

bool canReadExe(pid_t pid)
{
    char target[16];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    return ::readlink(link.c_str(), target, sizeof(target)) > 0;
}

std::vector<pid_t> listProcessIds()
{
    std::vector<pid_t> ids;
    const UniqueDir dir(::opendir("/proc"));
    if (!dir) {
        return ids;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') {
            continue;
        }
        char* end = nullptr;
        const long id = std::strtol(name, &end, 10);
        if (*end == '\0' && id > 0) {
            ids.push_back(static_cast<pid_t>(id));
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The real user id of process pid, from the "Uid:" line of its status; false when it cannot be read.
bool realUserOf(pid_t pid, uid_t& uid)
{
    const UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return false;
    }
    buffer[n] = '\0';
    const char* line = std::strstr(buffer, "\nUid:");
    if (line == nullptr) {
        return false;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(line + 5, &end, 10);
    if (end == line + 5) {
        return false;
    }
    uid = static_cast<uid_t>(id);
    return true;
}

bool isOwnProcess(pid_t pid)
{
    uid_t uid = 0;
    return realUserOf(pid, uid) && uid == ::getuid();
}

// The program file a name of a folder stands for: its path with every link resolved, and its identity.
struct ProgramFile
{
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

bool resolveProgram(const std::string& folder, const std::string& fileName, ProgramFile& program)
{
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        return false;
    }
    char resolved[PATH_MAX];
    if (::realpath((folder + "/" + fileName).c_str(), resolved) == nullptr) {
        return false;
    }
    struct stat file;
    if (::stat(resolved, &file) != 0 || !S_ISREG(file.st_mode)) {
        return false;
    }
    program.path = resolved;
    program.device = file.st_dev;
    program.inode = file.st_ino;
    return true;
}

// The first argument a process was started with, as /proc/<pid>/cmdline holds it.
std::string firstArgument(pid_t pid)
{
    std::string cmdline;
    if (!readSmallFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline)) {
        return std::string();
    }
    return cmdline.substr(0, cmdline.find('\0'));
}

bool runsProgram(pid_t pid, const ProgramFile& program, const std::string& fileName)
{
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    struct stat running;
    if (::stat(exe.c_str(), &running) == 0) {
        if (running.st_dev == program.device && running.st_ino == program.inode) {
            return true;
        }
        // A program whose file has since been replaced runs a file that no longer has a name; the kernel
        // shows the name it had, followed by " (deleted)".
        char target[PATH_MAX];
        const ssize_t n = ::readlink(exe.c_str(), target, sizeof(target) - 1);
        const std::string deleted = " (deleted)";
        return n > 0 && std::string(target, static_cast<std::size_t>(n)) == program.path + deleted;
    }
    if (errno != EACCES && errno != EPERM) {
        return false;
    }
    // The executable is hidden from a caller with fewer privileges than the process (the packaged quorrel
    // with its capability): what is left to compare is the image name and the name it was started under.
    std::string comm;
    if (!readComm(pid, comm)) {
        return false;
    }
    return comm == fileName.substr(0, kCommLength) && baseName(firstArgument(pid)) == fileName;
}

} // namespace

bool IsProcessNamed(pid_t pid, const std::string& imageName)
{
    if (pid <= 0 || imageName.empty()) {
        return false;
    }
    std::string comm;
    if (!readComm(pid, comm)) {
        return false;
    }
    if (comm != imageName.substr(0, kCommLength)) {
        return false;
    }
    // A comm of full length may be cut from a longer name: the executable's path decides. Where that
    // path cannot be read (another user's process), the comm match stands for names that fit in it.
    if (comm.size() == kCommLength && !longNameMatches(pid, imageName) &&
        (imageName.size() > kCommLength || canReadExe(pid))) {
        return false;
    }
    return !isZombie(pid);
}

pid_t FindProcessByName(const std::string& imageName)
{
    for (const pid_t pid : listProcessIds()) {
        if (IsProcessNamed(pid, imageName)) {
            return pid;
        }
    }
    return 0;
}

pid_t FindOwnProcessByName(const std::string& imageName)
{
    for (const pid_t pid : listProcessIds()) {
        if (IsProcessNamed(pid, imageName) && isOwnProcess(pid)) {
            return pid;
        }
    }
    return 0;
}

pid_t StopProgramOf(const std::string& folder, const std::string& fileName, unsigned pauseMs)
{
    ProgramFile program;
    if (!resolveProgram(folder, fileName, program)) {
        return 0;
    }
    const pid_t self = ::getpid();
    for (const pid_t pid : listProcessIds()) {
        if (pid == self || !isOwnProcess(pid) || isZombie(pid) || !runsProgram(pid, program, fileName)) {
            continue;
        }
        // A failure (the process ended meanwhile) is tolerated.
        ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        return pid;
    }
    return 0;
}

namespace {

// How long a process that got SIGKILL is given to be gone.
constexpr std::chrono::seconds kKilledEndWait{2};

void reapEndedChildren()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

std::vector<pid_t> StartedProcessesNamed(const std::string& imageName)
{
    std::vector<std::pair<pid_t, pid_t>> named; // (process, parent)
    for (const pid_t pid : listProcessIds()) {
        if (IsProcessNamed(pid, imageName)) {
            named.emplace_back(pid, parentOf(pid));
        }
    }
    std::vector<pid_t> started;
    std::vector<pid_t> parents{::getpid()};
    while (!parents.empty()) {
        std::vector<pid_t> children;
        for (const auto& [pid, parent] : named) {
            if (std::find(parents.begin(), parents.end(), parent) != parents.end()) {
                children.push_back(pid);
            }
        }
        started.insert(started.end(), children.begin(), children.end());
        parents = std::move(children);
    }
    return started;
}

void EndProcessesNamed(const std::vector<pid_t>& started, const std::string& imageName, unsigned waitMs)
{
    for (const pid_t pid : started) {
        if (IsProcessNamed(pid, imageName)) {
            ::kill(pid, SIGTERM);
        }
    }
    const auto waitEnded = [&](std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // Not by name: a process in the middle of its exit has already lost the executable that names it.
            const bool bRunning = std::any_of(started.begin(), started.end(), [](pid_t pid) { return !isZombie(pid); });
            // After the look: a child seen ended is then reaped, not left behind as a zombie.
            reapEndedChildren();
            if (!bRunning || std::chrono::steady_clock::now() >= deadline) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    waitEnded(std::chrono::milliseconds(waitMs));
    for (const pid_t pid : started) {
        if (IsProcessNamed(pid, imageName)) {
            ::kill(pid, SIGKILL);
        }
    }
    // SIGKILL cannot be refused, but it takes effect asynchronously.
    waitEnded(kKilledEndWait);
}

namespace {

// The executable file toolName in one of PATH's folders; empty when there is none.
std::string findOnPath(const std::string& toolName)
{
    const char* searchPath = std::getenv("PATH");
    if (toolName.empty() || toolName.find('/') != std::string::npos || searchPath == nullptr) {
        return std::string();
    }
    const std::string folders = searchPath;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry would mean the working folder, which is never searched for a system tool.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + toolName;
            struct stat file;
            if (::stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (end == std::string::npos) {
            return std::string();
        }
        start = end + 1;
    }
}

// Starts the program at path with arguments in a session of its own, standard streams on /dev/null, not a
// child of the caller; true once the program's exec succeeded.
bool startDetached(const std::string& path, const std::vector<std::string>& arguments)
{
    // Made before the fork: the child may only make async-signal-safe calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on: the caller may have other threads.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            if (devNull > STDERR_FILENO) {
                ::close(devNull);
            }
        }
        // Nothing the caller holds open passes on: a descriptor that lacks close-on-exec gets it now.
        if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            struct rlimit limit;
            const rlim_t last =
                ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
            for (int fd = STDERR_FILENO + 1; static_cast<rlim_t>(fd) < last; ++fd) {
                const int flags = ::fcntl(fd, F_GETFD);
                if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
                    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
                }
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(path.c_str(), argv.data());
        const int error = errno;
        ssize_t ignored = ::write(reportWrite.get(), &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    reportWrite.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(reportRead.get(), &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

bool StartHidden(const std::string& fileName)
{
    // Resolved in the working folder, as a relative name must never be searched on PATH.
    return startDetached(fileName.find('/') == std::string::npos ? "./" + fileName : fileName, {});
}

bool StartSystemTool(const std::string& toolName, const std::vector<std::string>& arguments)
{
    const std::string path = findOnPath(toolName);
    return !path.empty() && startDetached(path, arguments);
}

std::string OwnExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(path)) {
        return std::string();
    }
    return std::string(path, static_cast<std::size_t>(length));
}

} // namespace platform
