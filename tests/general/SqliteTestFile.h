#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace generaltest {

// A test's own connection to an SQLite file, made when missing, for setting up and inspecting
// databases independently of the code under test.
class SqliteTestFile
{
public:
    explicit SqliteTestFile(const std::string& path);
    ~SqliteTestFile();
    SqliteTestFile(const SqliteTestFile&) = delete;
    SqliteTestFile& operator=(const SqliteTestFile&) = delete;

    // Runs SQL text (one or more statements); fails the test when SQLite refuses it.
    void exec(const std::string& text);
    // Like exec, but gives SQLite's result code instead of failing.
    int tryExec(const std::string& text);
    // The rows of a query, each row's columns joined by '|'.
    std::vector<std::string> rows(const std::string& query);

    sqlite3* handle() const { return m_pDb; }

private:
    sqlite3* m_pDb = nullptr;
};

// The config table as the installation makes it, with one row per (key, value_i, value_s).
struct ConfigTestRow
{
    const char* key;
    int valueInt;
    const char* valueText;
};
void makeConfigDatabase(const std::string& path, const std::vector<ConfigTestRow>& rows);

} // namespace generaltest
