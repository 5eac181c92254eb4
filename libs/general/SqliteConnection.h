#pragma once

#include <string>

struct sqlite3;

namespace general {

// One SQLite connection, closed on destruction. Only Mode::Create makes a missing file. Waits up to
// busyTimeoutMs for a lock held by another connection before a call gives up.
class SqliteConnection
{
public:
    enum class Mode
    {
        ReadOnly,
        ReadWrite, // an existing file only; SQLite falls back to read-only when the file cannot be written
        Create,    // read-write, making the file when it is missing
    };

    SqliteConnection(const std::string& file, Mode mode, int busyTimeoutMs);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    bool isOpen() const { return m_pDb != nullptr; }
    sqlite3* handle() const { return m_pDb; }

    // The reason of the last failure: of the opening while not open, else of the last call.
    std::string errorMessage() const;
    // True when the connection cannot write (the file or its folder is read-only).
    bool isReadOnly() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

private:
    sqlite3* m_pDb = nullptr;
    std::string m_strOpenError;
};

} // namespace general
