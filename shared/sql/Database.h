#pragma once

#include <string>

struct sqlite3;

namespace sql {

// Owns one SQLite connection.
class Database
{
public:
    // Also reads the time-zone settings from the environment, on which the text of Time values depends.
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes any connection, then opens the file (relative to the working folder), creating it when it
    // does not exist. Returns true; on failure isOpen stays false, errorMessage holds SQLite's message and
    // Exception "Database::open: <message>" is thrown.
    bool open(const std::string& fileName);
    // Releases the connection, also the one SQLite hands back with a failed open.
    void close();

    bool isOpen() const;
    sqlite3* handle() const { return m_pConnection; }
    std::string errorMessage() const { return m_strError; }

private:
    sqlite3* m_pConnection = nullptr;
    std::string m_strError;
    int m_nResult = 1;
};

} // namespace sql
