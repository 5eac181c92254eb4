#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <dirent.h>

namespace platform {

const char* const kLoaderImage = "loader";
const char* const kHelperImage = "quorrel";
const char* const kUpdaterImage = "updater";

namespace {

// The kernel keeps at most 15 characters of the executable's name in comm.
constexpr std::size_t kCommLength = 15;

bool readSmallFile(const std::string& path, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (n < 0) {
        return false;
    }
    content.assign(buffer, static_cast<std::size_t>(n));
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
    return path.substr(path.rfind('/') + 1) == imageName;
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
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(dir)) {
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
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

bool IsProcessNamed(pid_t pid, const std::string& imageName)
{
    if (pid <= 0 || imageName.empty()) {
        return false;
    }
    std::string comm;
    if (!readSmallFile("/proc/" + std::to_string(pid) + "/comm", comm)) {
        return false;
    }
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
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

pid_t StopProcessByName(const std::string& imageName, unsigned pauseMs)
{
    const pid_t pid = FindProcessByName(imageName);
    if (pid == 0) {
        return 0;
    }
    // A failure (the process ended meanwhile, or belongs to someone else) is tolerated.
    ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    return pid;
}

bool StartHidden(const std::string& fileName)
{
    // Resolved in the working folder, as a relative name must never be searched on PATH.
    const std::string path = fileName.find('/') == std::string::npos ? "./" + fileName : fileName;

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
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
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execv(path.c_str(), argv);
        const int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace platform
