#pragma once

#include <climits>
#include <cstdint>

namespace crash {

// Where a code address lies: the module (mapped file) holding it, the number of the module's ELF section
// holding it (as readelf numbers the section headers) and the offset from that section's start.
//
// When no section of the module holds the address, section is 0 and offset is the address's offset from
// the module's load base (its link-time address). An address in memory that is not a file, such as the
// stack or generated code, gives section 0, the offset from the start of that memory and the name the
// kernel shows for it ("[stack]", or "" for plain anonymous memory). An address in no mapping at all
// gives section 0, the address itself as the offset and an empty file name.
struct FaultLocation
{
    unsigned section = 0;
    uint64_t offset = 0;
    char file[PATH_MAX] = {};
};

// Reads /proc/self/maps and the module's section headers with plain system calls (no allocation), so
// it can run inside the crash handler.
FaultLocation faultLocation(uint64_t address);

} // namespace crash
