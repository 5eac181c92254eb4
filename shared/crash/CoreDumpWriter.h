#pragma once

#include <cstddef>
#include <cstdint>

#include "CrashContext.h"

namespace crash {

class CrashArena;

// Writes the memory dump of the crashing process as an ELF core file that gdb opens together with the
// program: the crashing thread's registers (from the signal's context), the process's description,
// auxiliary vector and mapped files in a note segment, and one loadable segment per mapping of
// /proc/self/smaps.
//
// Memory that the files on disk already hold (read-only file mappings never written to) is described
// but not copied, except for the first page of a mapped ELF file with its build id, so dumps stay
// small; writable and anonymous memory, and file pages the process changed
// (relocated data such as the dynamic section gdb needs to find the shared libraries), are copied.
// Memory is copied with write() straight from the address space: a page that cannot be read makes
// write() fail with EFAULT instead of crashing, and is written as zeros. Anonymous pages never touched
// are left as holes in the file. Only the crashing thread's registers can be had from inside the
// process, so the dump shows that one thread.
//
// Uses plain system calls and its own scratch mapping only, so it can run inside the crash handler.
class CoreDumpWriter
{
public:
    explicit CoreDumpWriter(const CrashContext& crash) : m_crash(crash) {}

    // Writes the whole dump to fd (an empty file open for writing). False when a write failed.
    bool write(int fd);

    struct Mapping
    {
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t offset = 0;
        uint32_t flags = 0; // PF_R, PF_W, PF_X
        bool bShared = false;
        bool bFile = false;        // backed by a file that still exists
        uint64_t contentsSize = 0; // bytes from start copied into the dump
        bool bSparse = false;      // untouched pages may stay holes
        const char* name = nullptr;
        size_t nameLength = 0;
    };

private:
    bool collectMappings(CrashArena& arena);
    size_t buildNotes(CrashArena& arena, char*& notes);
    bool writeSegments(int fd, uint64_t dataOffset, CrashArena& arena);

    const CrashContext& m_crash;
    Mapping* m_pMappings = nullptr;
    size_t m_mappingCount = 0;
};

} // namespace crash
