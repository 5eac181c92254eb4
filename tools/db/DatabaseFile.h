#pragma once

#include <functional>
#include <string>

#include "SqliteConnection.h"

namespace zdb {

// How long a command waits for a lock held by a running program before it gives up.
constexpr int kBusyTimeoutMs = 3000;

// Makes a new database file in one step: the content is built in FILE.new and moved over FILE only
// when it is complete, so a failure never leaves a half-made file behind. Journal files of an earlier
// database of that name are removed first: SQLite would otherwise play a leftover journal back into
// the new file.
class DatabaseFile
{
public:
    using Filler = std::function<bool(general::SqliteConnection& db, std::string& error)>;

    // False, with the reason in error, when FILE exists and replace is false, or when any step fails.
    static bool create(const std::string& file, bool replace, const Filler& fill, std::string& error);

    // Runs one SQL statement without parameters.
    static bool execute(general::SqliteConnection& db, const std::string& text, std::string& error);
};

} // namespace zdb
