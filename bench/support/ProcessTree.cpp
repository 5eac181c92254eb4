/*
 * Inspects processes through /proc: lists PIDs, reads each one's state and parent from its stat
 * line, builds a parent-to-children map for descendants, matches image names and reads memory
 * lines. The waiting functions combine waitpid with /proc, so children of this process are reaped
 * and their statuses kept, while any other process counts as ended once it vanishes or becomes a
 * zombie. killAll sends SIGKILL and then relies on waitGone to reap. Each lookup takes a fresh
 * snapshot, so processes that start or end meanwhile may be missed.
 */
#include "ProcessTree.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

std::string procFile(pid_t pid, const char* szName)
{
    return "/proc/" + std::to_string(pid) + "/" + szName;
}

// The state letter and the parent from /proc/<pid>/stat; false once the process is gone.
bool readStat(pid_t pid, char& cState, pid_t& nParent)
{
    std::ifstream file(procFile(pid, "stat"));
    std::string strLine;
    if (!std::getline(file, strLine)) {
        return false;
    }
    // The name in parentheses may hold spaces and parentheses; the fields after the last ')' are plain.
    const std::size_t nEnd = strLine.rfind(')');
    if (nEnd == std::string::npos || nEnd + 4 > strLine.size()) {
        return false;
    }
    // After the name the line reads ") S 123 ...": the state letter sits two characters past ')'
    // and the parent PID starts four past it.
    cState = strLine[nEnd + 2];
    nParent = static_cast<pid_t>(std::stol(strLine.substr(nEnd + 4)));
    return true;
}

std::vector<pid_t> allPids()
{
    std::vector<pid_t> vecPids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string strName = entry.path().filename().string();
        // Only all-digit names are processes; /proc also holds entries such as self and meminfo.
        if (!strName.empty() && strName.find_first_not_of("0123456789") == std::string::npos) {
            vecPids.push_back(static_cast<pid_t>(std::stol(strName)));
        }
    }
    return vecPids;
}

// The value in kB of a "Name:   123 kB" line, in bytes; 0 when the file or line is missing.
uint64_t kilobyteField(const std::string& strFile, const std::string& strField)
{
    std::ifstream file(strFile);
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.rfind(strField, 0) == 0) {
            // stoull skips the spaces after the field name and stops at " kB", so "Pss:    2048
            // kB" gives 2097152.
            return std::stoull(strLine.substr(strField.size())) * 1024;
        }
    }
    return 0;
}

// True once the process has ended: reaped here when it is a child of this process, otherwise gone from
// /proc or a zombie waiting for another parent.
bool ended(pid_t pid, std::map<pid_t, int>* pStatuses)
{
    int nStatus = 0;
    // WNOHANG keeps this a poll: it returns pid for a child just reaped, 0 for a child still
    // running, and -1 for a process that is not this one's child, which falls through to the /proc
    // check.
    const pid_t nDone = ::waitpid(pid, &nStatus, WNOHANG);
    if (nDone == pid) {
        if (pStatuses != nullptr) {
            (*pStatuses)[pid] = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
        }
        return true;
    }
    if (nDone == 0) {
        return false; // a child of this process that still runs
    }
    char cState = 0;
    pid_t nParent = 0;
    // A zombie of another parent has ended even though it stays in /proc until that parent reaps
    // it.
    return !readStat(pid, cState, nParent) || cState == 'Z';
}

} // namespace

std::string ProcessTree::name(pid_t pid)
{
    std::ifstream file(procFile(pid, "comm"));
    std::string strName;
    std::getline(file, strName);
    return strName;
}

std::vector<pid_t> ProcessTree::descendants(pid_t pid)
{
    std::map<pid_t, std::vector<pid_t>> mapChildren;
    for (const pid_t nPid : allPids()) {
        char cState = 0;
        pid_t nParent = 0;
        if (readStat(nPid, cState, nParent)) {
            // Every listed process is filed under its parent; one that ends during the scan is
            // left out.
            mapChildren[nParent].push_back(nPid);
        }
    }
    std::vector<pid_t> vecFound;
    std::vector<pid_t> vecOpen{pid};
    // Depth-first walk over that snapshot starting at pid; pid itself is not in the result, and
    // the order is not grouped by generation.
    while (!vecOpen.empty()) {
        const pid_t nParent = vecOpen.back();
        vecOpen.pop_back();
        for (const pid_t nChild : mapChildren[nParent]) {
            vecFound.push_back(nChild);
            vecOpen.push_back(nChild);
        }
    }
    return vecFound;
}

std::vector<pid_t> ProcessTree::findByName(const std::string& strName)
{
    std::vector<pid_t> vecFound;
    for (const pid_t nPid : allPids()) {
        if (name(nPid) == strName) {
            vecFound.push_back(nPid);
        }
    }
    return vecFound;
}

std::string ProcessTree::workingFolder(pid_t pid)
{
    std::error_code error;
    const fs::path folder = fs::read_symlink(procFile(pid, "cwd"), error);
    return error ? std::string() : folder.string();
}

uint64_t ProcessTree::pssBytes(pid_t pid)
{
    return kilobyteField(procFile(pid, "smaps_rollup"), "Pss:");
}

uint64_t ProcessTree::rssBytes(pid_t pid)
{
    return kilobyteField(procFile(pid, "status"), "VmRSS:");
}

bool ProcessTree::waitGone(const std::vector<pid_t>& vecPids, int nTimeoutMs, std::map<pid_t, int>* pStatuses)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::set<pid_t> setRunning(vecPids.begin(), vecPids.end());
    while (true) {
        for (auto it = setRunning.begin(); it != setRunning.end();) {
            // erase returns the following element, which keeps the iterator valid while entries
            // are removed.
            it = ended(*it, pStatuses) ? setRunning.erase(it) : std::next(it);
        }
        if (setRunning.empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Polls every 2 ms; the set is checked at least once even when nTimeoutMs is 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ProcessTree::killAll(const std::vector<pid_t>& vecPids)
{
    for (const pid_t nPid : vecPids) {
        // Only processes not yet ended are signalled; ended() also reaps any child that has
        // already exited.
        if (!ended(nPid, nullptr)) {
            ::kill(nPid, SIGKILL);
        }
    }
    waitGone(vecPids, 5000);
}

} // namespace bench
