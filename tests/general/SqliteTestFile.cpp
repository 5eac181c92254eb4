/*
 * Gives a test its own SQLite connection to a file, separate from the code under test. It can run
 * SQL, collect query rows as '|'-joined strings, and build a config table from a list of rows.
 * Failures are reported as gtest EXPECT failures, so the test carries on after them.
 */
#include "SqliteTestFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace generaltest {

SqliteTestFile::SqliteTestFile(const std::string& path)
{
    // READWRITE together with CREATE makes the file when it is missing. A failed open is reported,
    // but the object is still built.
    const int result = sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    EXPECT_EQ(result, SQLITE_OK) << "cannot open " << path;
}

SqliteTestFile::~SqliteTestFile()
{
    sqlite3_close(m_pDb);
}

void SqliteTestFile::exec(const std::string& text)
{
    char* message = nullptr;
    const int result = sqlite3_exec(m_pDb, text.c_str(), nullptr, nullptr, &message);
    // SQLite may leave message null, in which case an empty text is printed; sqlite3_free accepts
    // null.
    EXPECT_EQ(result, SQLITE_OK) << text << ": " << (message != nullptr ? message : "");
    sqlite3_free(message);
}

int SqliteTestFile::tryExec(const std::string& text)
{
    return sqlite3_exec(m_pDb, text.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> SqliteTestFile::rows(const std::string& query)
{
    std::vector<std::string> result;
    // The lambda captures nothing, so it converts to the C callback that sqlite3_exec takes. A
    // NULL column is written as the text NULL, so a row holding 1 and NULL reads "1|NULL".
    const auto collect = [](void* target, int columns, char** values, char**) {
        std::string row;
        for (int i = 0; i < columns; ++i) {
            row += (i > 0 ? "|" : "") + std::string(values[i] != nullptr ? values[i] : "NULL");
        }
        // target is the &result handed to sqlite3_exec, so every row lands in that vector in query
        // order.
        static_cast<std::vector<std::string>*>(target)->push_back(row);
        return 0;
    };
    char* message = nullptr;
    const int code = sqlite3_exec(m_pDb, query.c_str(), collect, &result, &message);
    EXPECT_EQ(code, SQLITE_OK) << query << ": " << (message != nullptr ? message : "");
    sqlite3_free(message);
    return result;
}

void makeConfigDatabase(const std::string& path, const std::vector<ConfigTestRow>& rows)
{
    SqliteTestFile db(path);
    db.exec("CREATE TABLE config (_ID INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
            "value_i INTEGER NOT NULL DEFAULT 0, value_s TEXT NOT NULL DEFAULT '')");
    for (const ConfigTestRow& row : rows) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.handle(), "INSERT INTO config (key, value_i, value_s) VALUES (?1, ?2, ?3)", -1, &insert,
                           nullptr);
        // SQLITE_TRANSIENT makes SQLite copy each text, so the row's pointers only need to live
        // until the bind.
        sqlite3_bind_text(insert, 1, row.key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, row.valueInt);
        sqlite3_bind_text(insert, 3, row.valueText, -1, SQLITE_TRANSIENT);
        // A duplicate key breaks the UNIQUE constraint, so it fails here instead of adding a
        // second row.
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
}

} // namespace generaltest
