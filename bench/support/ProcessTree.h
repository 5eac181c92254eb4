#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Processes as /proc shows them: names, parents, working folders and memory, for benchmarks that start a
// program which starts others.
namespace ProcessTree {

// The image name (/proc/<pid>/comm, at most 15 characters); empty once the process is gone.
std::string name(pid_t pid);
// Every process below pid (children, their children ...), found through the parent of each process.
std::vector<pid_t> descendants(pid_t pid);
// The processes of that image name.
std::vector<pid_t> findByName(const std::string& strName);
// The working folder; empty when it cannot be read.
std::string workingFolder(pid_t pid);
// Proportional set size (/proc/<pid>/smaps_rollup): the process's private pages plus its share of the
// pages it shares, so that the sizes of several processes add up without counting a shared page twice.
uint64_t pssBytes(pid_t pid);
// Resident set size (VmRSS).
uint64_t rssBytes(pid_t pid);

// Waits until every process of vecPids has ended, reaping those that are children of this process (as
// orphans are once this process is a child subreaper). Exit statuses of the reaped ones go into
// pStatuses (128 + the signal when a signal ended it). False when some still run after nTimeoutMs.
bool waitGone(const std::vector<pid_t>& vecPids, int nTimeoutMs, std::map<pid_t, int>* pStatuses = nullptr);
// Kills what still runs of vecPids and reaps it.
void killAll(const std::vector<pid_t>& vecPids);

} // namespace ProcessTree

} // namespace bench
