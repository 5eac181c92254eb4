/*
 * Creates and reads SQLite configuration databases for tests. Open and Prepare hand back
 * unique_ptr handles whose deleters close the connection and finalize the statement, so both are
 * released even when a step throws. CreateConfigDb builds the config table and inserts the given
 * key and text pairs, and ReadConfigText opens the file read-only to fetch one value back.
 */
#include "ConfigDb.h"

#include <memory>
#include <stdexcept>

#include <sqlite3.h>

namespace loadertest {

namespace {

struct DbCloser
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

DbPtr Open(const std::string& path, int flags)
{
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // Ownership is taken before the result is checked, because sqlite3_open_v2 may return a handle
    // even on failure, and that handle still needs sqlite3_close.
    DbPtr owned(db);
    if (result != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    return owned;
}

StatementPtr Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot prepare ") + sql + ": " + sqlite3_errmsg(db));
    }
    return StatementPtr(statement);
}

} // namespace

void CreateConfigDb(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows)
{
    DbPtr db = Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const char* create = "CREATE TABLE config (_ID INTEGER PRIMARY KEY, key TEXT NOT NULL, "
                         "value_i INTEGER NOT NULL DEFAULT 0, value_s TEXT NOT NULL DEFAULT '')";
    if (sqlite3_exec(db.get(), create, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot create table config");
    }
    // Declared after db, so it is destroyed first: the statement is finalized before the
    // connection closes.
    StatementPtr insert = Prepare(db.get(), "INSERT INTO config (key, value_s) VALUES (?, ?)");
    for (const auto& row : rows) {
        // A reset lets the same prepared insert run again for each row; on the first pass it does
        // nothing harmful.
        sqlite3_reset(insert.get());
        // SQLITE_TRANSIENT makes SQLite copy the text, so the bound strings need not outlive the
        // step.
        sqlite3_bind_text(insert.get(), 1, row.first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, row.second.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            throw std::runtime_error("cannot insert " + row.first);
        }
    }
}

std::string ReadConfigText(const std::string& path, const std::string& key)
{
    DbPtr db = Open(path, SQLITE_OPEN_READONLY);
    StatementPtr select = Prepare(db.get(), "SELECT value_s FROM config WHERE key = ?");
    sqlite3_bind_text(select.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(select.get()) != SQLITE_ROW) {
        // A missing key gives "<no row>"; with duplicate keys, only the first row returned is
        // read.
        return "<no row>";
    }
    // value_s is NOT NULL with a default of '', so the text pointer is set. The text is copied
    // into the returned string before the statement is finalized.
    return reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
}

} // namespace loadertest
