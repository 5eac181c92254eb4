#pragma once

#include <cstdint>
#include <sys/types.h>

namespace bench {

// What the kernel counts for a running process, read from /proc.
namespace ProcessStats {

// CPU time of all its threads so far (user plus system), in seconds, at the kernel's tick resolution.
double cpuSeconds(pid_t pid);
// Time its threads have run so far, in seconds, at nanosecond resolution (the scheduler's count in
// /proc/<pid>/task/*/schedstat); threads that already ended are not counted.
double runSeconds(pid_t pid);
// Peak resident memory (VmHWM) in bytes.
uint64_t peakResidentBytes(pid_t pid);
// CPU time of the calling thread so far, in seconds, at nanosecond resolution.
double threadCpuSeconds();

} // namespace ProcessStats

} // namespace bench
