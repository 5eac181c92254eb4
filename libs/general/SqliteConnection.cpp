#include "SqliteConnection.h"

#include <sqlite3.h>

namespace general {

namespace {

// This SQLite build reads names that begin with "file:" as URIs with their own options. A relative
// name gets "./" in front so that it always means the file of that name in the working folder.
std::string literalPath(const std::string& file)
{
    return !file.empty() && file[0] == '/' ? file : "./" + file;
}

} // namespace

SqliteConnection::SqliteConnection(const std::string& file, Mode mode, int busyTimeoutMs)
{
    int flags = SQLITE_OPEN_READONLY;
    if (mode == Mode::ReadWrite) {
        flags = SQLITE_OPEN_READWRITE;
    } else if (mode == Mode::Create) {
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(literalPath(file).c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // SQLite may hand out a handle even when opening failed; it carries the reason and must be closed.
        m_strOpenError = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        return;
    }
    m_pDb = db;
    sqlite3_busy_timeout(m_pDb, busyTimeoutMs);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close(m_pDb);
}

std::string SqliteConnection::errorMessage() const
{
    return m_pDb != nullptr ? std::string(sqlite3_errmsg(m_pDb)) : m_strOpenError;
}

bool SqliteConnection::isReadOnly() const
{
    return m_pDb == nullptr || sqlite3_db_readonly(m_pDb, "main") != 0;
}

int SqliteConnection::changes() const
{
    return m_pDb != nullptr ? sqlite3_changes(m_pDb) : 0;
}

} // namespace general
