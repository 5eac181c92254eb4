/*
 * Builds and reads SQLite database files for tests. Connection opens a file with the given flags
 * and closes it on scope exit. execute runs one statement and turns a failure into an exception
 * carrying SQLite's message. createVersionStore and readVersionRows write and read
 * resource_version through prepared statements. execSql opens with default flags, so a missing
 * file is created.
 */
#include "ResVersionDb.h"

#include <stdexcept>

#include <sqlite3.h>

namespace restest {

namespace {

class Connection
{
public:
    explicit Connection(const std::string& file, int flags)
    {
        // A handle may be returned even when opening fails, so the message is read from it and it
        // is closed before throwing.
        if (sqlite3_open_v2(file.c_str(), &m_pDb, flags, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(m_pDb);
            sqlite3_close(m_pDb);
            throw std::runtime_error("cannot open " + file + ": " + message);
        }
    }
    ~Connection() { sqlite3_close(m_pDb); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return m_pDb; }

private:
    sqlite3* m_pDb = nullptr;
};

void execute(sqlite3* pDb, const std::string& statement)
{
    char* pError = nullptr;
    if (sqlite3_exec(pDb, statement.c_str(), nullptr, nullptr, &pError) != SQLITE_OK) {
        // Without an error text the message falls back to a fixed one.
        const std::string message = pError != nullptr ? pError : "unknown error";
        sqlite3_free(pError);
        throw std::runtime_error(statement + ": " + message);
    }
}

} // namespace

void createVersionStore(const std::string& file, const VersionRows& rows)
{
    Connection db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Creating the table fails if it already exists, so the file must not hold resource_version
    // yet.
    execute(db.get(),
            "create table resource_version(_ID INTEGER PRIMARY KEY, name TEXT NOT NULL, version TEXT NOT NULL)");
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v2(db.get(), "insert into resource_version(name, version) values (?, ?)", -1, &pStatement,
                           nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot prepare the insert");
    }
    // Rows get ascending _ID values in input order, which is the order readVersionRows returns; an
    // empty list leaves the table empty.
    for (const auto& row : rows) {
        // An explicit byte length keeps embedded NUL bytes, and SQLITE_TRANSIENT makes SQLite copy
        // the text when binding.
        sqlite3_bind_text(pStatement, 1, row.first.c_str(), static_cast<int>(row.first.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(pStatement, 2, row.second.c_str(), static_cast<int>(row.second.size()), SQLITE_TRANSIENT);
        const int nStep = sqlite3_step(pStatement);
        // Reset before checking the result, so the statement can take the next row's bindings; on
        // failure it is finalized before throwing.
        sqlite3_reset(pStatement);
        if (nStep != SQLITE_DONE) {
            sqlite3_finalize(pStatement);
            throw std::runtime_error("cannot insert a version row");
        }
    }
    sqlite3_finalize(pStatement);
}

void createConfigTable(const std::string& file)
{
    Connection db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    execute(db.get(), "CREATE TABLE config(_ID INTEGER PRIMARY KEY, key TEXT NOT NULL, value_i INTEGER NOT NULL, "
                      "value_s TEXT NOT NULL)");
}

VersionRows readVersionRows(const std::string& file)
{
    // Read-only: a missing file makes the open fail and throw instead of creating the file.
    Connection db(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v2(db.get(), "select name, version from resource_version order by _ID", -1, &pStatement,
                           nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot read resource_version: ") + sqlite3_errmsg(db.get()));
    }
    VersionRows rows;
    while (sqlite3_step(pStatement) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 1)));
    }
    sqlite3_finalize(pStatement);
    return rows;
}

void execSql(const std::string& file, const std::string& sql)
{
    sqlite3* pDb = nullptr;
    char* pszError = nullptr;
    // The statement runs only when the open succeeded; sqlite3_open creates a missing file.
    const bool bOk = sqlite3_open(file.c_str(), &pDb) == SQLITE_OK &&
                     sqlite3_exec(pDb, sql.c_str(), nullptr, nullptr, &pszError) == SQLITE_OK;
    // The text from exec is used when there is one, else the connection's message, which also
    // covers a failed open.
    const std::string strError = pszError != nullptr ? pszError : sqlite3_errmsg(pDb);
    sqlite3_free(pszError);
    // Closed even after a failed open, since a handle may still have been allocated.
    sqlite3_close(pDb);
    if (!bOk) {
        throw std::runtime_error(file + ": " + strError);
    }
}

} // namespace restest
