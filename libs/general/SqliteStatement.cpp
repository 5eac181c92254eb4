/*
 * Wraps preparing, binding, stepping and reading one SQLite statement, and keeps its own error
 * text for failures that SQLite does not record. The constructor prepares the text and rejects
 * anything after the first statement except whitespace and semicolons. After a failed preparation
 * the statement handle is null and errorMessage returns the saved reason. Later failures are read
 * from the connection's last error.
 */
#include "SqliteStatement.h"

#include <cctype>

#include <sqlite3.h>

namespace general {

namespace {

// True when the text holds only whitespace and semicolons, so a trailing ";" or line end after the
// one statement passes; an empty text is blank.
bool isBlank(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (std::isspace(static_cast<unsigned char>(*text)) == 0 && *text != ';') {
            return false;
        }
    }
    return true;
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& text) : m_pDb(db)
{
    const char* tail = nullptr;
    // The length counts the closing NUL; tail is set to the first byte after the first statement.
    if (sqlite3_prepare_v2(m_pDb, text.c_str(), static_cast<int>(text.size()) + 1, &m_pStmt, &tail) != SQLITE_OK) {
        m_strError = sqlite3_errmsg(m_pDb);
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        return;
    }
    // For example "SELECT 1; " passes, while "SELECT 1; DROP TABLE t" fails here even though the
    // first statement was prepared.
    if (tail != nullptr && !isBlank(tail)) {
        m_strError = "more than one statement in: " + text;
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_pStmt);
}

std::string SqliteStatement::errorMessage() const
{
    return m_strError.empty() ? std::string(sqlite3_errmsg(m_pDb)) : m_strError;
}

bool SqliteStatement::bindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT has SQLite copy the bytes before returning, so the view need not outlive
    // the call.
    const int result = sqlite3_bind_text64(m_pStmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return result == SQLITE_OK;
}

bool SqliteStatement::bindInt(int index, int64_t value)
{
    return sqlite3_bind_int64(m_pStmt, index, value) == SQLITE_OK;
}

int SqliteStatement::step()
{
    return sqlite3_step(m_pStmt);
}

int SqliteStatement::columnInt(int column) const
{
    return sqlite3_column_int(m_pStmt, column);
}

int64_t SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_pStmt, column);
}

std::string SqliteStatement::columnText(int column) const
{
    // The text first, then its length: that order gives the length of the text form of the value.
    const unsigned char* text = sqlite3_column_text(m_pStmt, column);
    const int length = sqlite3_column_bytes(m_pStmt, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                           : std::string();
}

} // namespace general
