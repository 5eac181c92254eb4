#pragma once

#include <string>

namespace general {

// Whether a program can read a database file at all: used before a program relies on its settings, so
// that a damaged file is named and dealt with once instead of failing every single read.
struct DatabaseCheck
{
    enum class State
    {
        Readable, // opens, passes SQLite's quick check and every row of the table can be read
        Missing,  // no such file
        Busy,     // another program holds a lock on it past the wait: not known to be damaged
        Broken,   // anything else: not a database, damaged, the table missing, the file not readable
    };
    State state = State::Readable;
    std::string reason; // SQLite's words for what failed; empty when Readable
};

// Checks table of file (relative names are in the working folder), waiting up to busyTimeoutMs for a
// lock. Opens the file read-only and changes nothing.
DatabaseCheck checkDatabase(const std::string& file, const std::string& table, int busyTimeoutMs);

} // namespace general
