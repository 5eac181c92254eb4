#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "sql/Exception.h"

namespace sqltest {

// The message of the sql::Exception that the call throws, caught by value as the callers do.
template <typename Call> std::string messageOf(Call&& call)
{
    try {
        call();
    } catch (sql::Exception e) {
        return e.message();
    }
    return "<no sql::Exception>";
}

// Runs SQL straight through SQLite, so that tests set up and check tables without the layer under test.
inline void rawExec(sqlite3* connection, const std::string& statement)
{
    char* error = nullptr;
    if (sqlite3_exec(connection, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(statement + ": " + message);
    }
}

// Every row of the query as its column texts joined by "|", a null column as "NULL".
inline std::vector<std::string> rawRows(sqlite3* connection, const std::string& query)
{
    std::vector<std::string> rows;
    auto onRow = [](void* context, int count, char** texts, char**) {
        std::string row;
        for (int i = 0; i < count; ++i) {
            row += (i > 0 ? "|" : "") + std::string(texts[i] != nullptr ? texts[i] : "NULL");
        }
        static_cast<std::vector<std::string>*>(context)->push_back(row);
        return 0;
    };
    char* error = nullptr;
    if (sqlite3_exec(connection, query.c_str(), onRow, &rows, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(query + ": " + message);
    }
    return rows;
}

// Sets TZ for the life of the object and puts the previous setting back afterwards. It leaves reading the
// new setting to the code under test (sql::Database's constructor), so that a test sees whether it does.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const std::string& zone)
    {
        const char* previous = std::getenv("TZ");
        if (previous != nullptr) {
            m_previous = previous;
        }
        setenv("TZ", zone.c_str(), 1);
    }
    ~ScopedTimeZone()
    {
        if (m_previous) {
            setenv("TZ", m_previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

} // namespace sqltest
