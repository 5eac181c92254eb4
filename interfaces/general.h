#pragma once

// libgeneral.so: tagged logging and single-field access to an SQLite table. loader and quorrel link it
// at load time (RPATH $ORIGIN) and have no fallback without it.

#include <string>

#include "sql/Field.h"

#if defined(__GNUC__)
#define GENERAL_API __attribute__((visibility("default")))
#define GENERAL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define GENERAL_API
#define GENERAL_PRINTF(fmt, args)
#endif

namespace general {

// Logging. Each call writes one whole line (local time, tag where there is one, the text) to its
// stream and to the rotating file log/<program name>.log under the working folder of the first call;
// without that file the console lines still come. A message with line breaks becomes one line per
// piece, a trailing line break adds no empty line, and every line is flushed at once. Any thread may
// call; lines never cut into each other.
GENERAL_API void outputstring(const char* tag, const char* format, ...) GENERAL_PRINTF(2, 3); // standard output
GENERAL_API void outputstdout(const char* format, ...) GENERAL_PRINTF(1, 2);
GENERAL_API void outputstderror(const char* format, ...) GENERAL_PRINTF(1, 2);

// The log file alone, never the console: for what an operator may need to read later but a player
// starting the program from a terminal should not see. The file's line names the level where a console
// line names its stream ("debug", "info", "warning" or "error"). Without the file the line is dropped.
enum class LogLevel
{
    Debug,
    Info,
    Warning,
    Error,
};
GENERAL_API void outputlog(LogLevel level, const char* tag, const char* format, ...) GENERAL_PRINTF(3, 4);

// Single-field access. databaseFile is relative to the working folder; definition is the table's field
// array with its End entry; field must be one of its names; condition is the SQL text after WHERE,
// written literally by the program (such as key='url_api').
//
// A missing file, table or row reads as 0 or as an empty text, silently. A table that is not a plain
// identifier, a field that is not in the definition, a missing condition, or a database that cannot be
// read (corrupt, locked past a few seconds) gives the same results and one line on standard error.
// Nothing here creates a file or a table.
GENERAL_API int getSQLiteFieldInt(const char* databaseFile, const char* table, sql::Field* definition,
                                  const char* field, const char* condition);
GENERAL_API std::string getSQLiteFieldStr(const char* databaseFile, const char* table, sql::Field* definition,
                                          const char* field, const char* condition);
// Stores value (bound as a parameter, never part of the SQL text) into field of the matching rows.
// True when at least one row matched; false, with nothing changed and a line on standard error, when
// no row matches or the database cannot be written (missing, read-only, locked, corrupt).
GENERAL_API bool setSQLiteFieldStr(const char* databaseFile, const char* table, sql::Field* definition,
                                   const char* field, const char* condition, const char* value);

} // namespace general
