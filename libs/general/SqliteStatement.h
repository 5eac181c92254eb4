#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace general {

// One prepared SQL statement, finalized on destruction. The text must be exactly one statement:
// anything after the first one fails the preparation, so no second statement can ride along in a
// condition.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3* db, const std::string& text);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isPrepared() const { return m_pStmt != nullptr; }
    // The reason of the last failure of this statement.
    std::string errorMessage() const;

    // Parameters are numbered from 1. The text is copied, any bytes included.
    bool bindText(int index, std::string_view value);
    bool bindInt(int index, int64_t value);
    // SQLITE_ROW, SQLITE_DONE or the error code.
    int step();

    // The columns of the current row, numbered from 0. NULL reads as 0 or as an empty text.
    int columnInt(int column) const;
    int64_t columnInt64(int column) const;
    std::string columnText(int column) const;

private:
    sqlite3* m_pDb;
    sqlite3_stmt* m_pStmt = nullptr;
    std::string m_strError;
};

} // namespace general
