#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "FieldQuery.h"

namespace general {

class SqliteConnection;
class SqliteStatement;

// Reads and writes one field of one row of an existing SQLite database file. Nothing here creates the
// file or a table.
//
// Missing pieces (file, table, row) are the normal state of a fresh installation: a read then gives
// 0 or an empty text without a word. Anything else that stops an access (names that do not check, a
// corrupt file, a lock held past the busy timeout, a read-only file for a write) gives the same
// results and one line to the error reporter.
class FieldAccess
{
public:
    using Reporter = std::function<void(const std::string& line)>;

    FieldAccess(std::string databaseFile, int busyTimeoutMs, Reporter report);

    // The field of the first matching row.
    int readInt(const FieldQuery& query) const;
    std::string readText(const FieldQuery& query) const;

    // Stores value into the field of every matching row. True when a row was changed; false, with
    // nothing changed, when no row matches or the write cannot be done (reported).
    bool writeText(const FieldQuery& query, std::string_view value) const;

private:
    // Runs the query's SELECT and hands the row to take. False when there is no row or no database.
    bool selectRow(const FieldQuery& query, const std::function<void(const SqliteStatement&)>& take) const;
    enum class TableState
    {
        Present,
        Missing,
        Unreadable, // already reported
    };
    TableState checkTable(const SqliteConnection& db, const FieldQuery& query, const char* action) const;
    bool fileExists() const;
    void reportFailure(const char* action, const FieldQuery& query, const std::string& reason) const;

    std::string m_strDatabaseFile;
    int m_nBusyTimeoutMs;
    Reporter m_report;
};

} // namespace general
