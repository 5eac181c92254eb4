#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sql/FieldSet.h"
#include "sql/Record.h"

struct sqlite3;

namespace sql {

// Runs one statement at a time on a connection it does not own and keeps the rows it returned. The rows
// refer to this set's own field set, so a record set is neither copied nor moved.
class RecordSet
{
public:
    RecordSet(sqlite3* connection, Field* definition);
    RecordSet(sqlite3* connection, const FieldSet& fields);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Replaces the rows with those of the statement and returns true. On failure the rows stay empty and
    // Exception "RecordSet::query: <SQLite's message>" is thrown.
    bool query(const std::string& statement);

    std::size_t count() const { return m_vecRecords.size(); }
    // Throws std::out_of_range past the end.
    Record* recordAt(std::size_t position) { return &m_vecRecords.at(position); }
    const Record* recordAt(std::size_t position) const { return &m_vecRecords.at(position); }

    const FieldSet& fields() const { return m_fieldSet; }
    std::string errorMessage() const { return m_strError; }
    // SQLite's result code of the last query; SQLITE_ERROR (1) until one succeeds.
    int resultCode() const { return m_nResult; }

private:
    static int onRow(void* context, int columnCount, char** columnTexts, char** columnNames);
    void appendRow(int columnCount, char** columnTexts);

    sqlite3* m_pConnection;
    std::string m_strError;
    std::string m_strRowFailure; // why onRow gave up on a row, for the error text
    int m_nResult = 1;
    FieldSet m_fieldSet;
    std::vector<Record> m_vecRecords;
};

} // namespace sql
