#pragma once

#include <cstddef>
#include <string>

#include "sql/RecordSet.h"

struct sqlite3;

namespace sql {

// One table of an open connection (not owned): reads its rows into memory and writes single rows.
// Fetched rows refer to the table's field set and must not outlive the table. Tables are never created
// here; the database file must hold them already.
class Table
{
public:
    Table(sqlite3* connection, std::string name, Field* definition);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Reads all rows ("select * from <name>"), or those matching the condition when it is not empty.
    // A text inside the condition must be written as "'" + quoteText(text) + "'". Returns true; throws
    // Exception on failure.
    bool open();
    bool open(const std::string& condition);

    std::size_t recordCount() const { return m_recordSet.count(); }
    // Throws std::out_of_range past the end.
    Record* recordAt(std::size_t position) { return m_recordSet.recordAt(position); }
    const Record* recordAt(std::size_t position) const { return m_recordSet.recordAt(position); }

    // The table's fields, to make new records for it.
    const FieldSet& fields() const { return m_recordSet.fields(); }

    // Write one row; false for a null record, otherwise true or an Exception. The rows held by the table
    // are not refreshed: open again to see the change.
    bool insertRecord(const Record* record);
    bool updateRecord(const Record* record);

private:
    void execute(const std::string& statement);

    sqlite3* m_pConnection;
    std::string m_strName;
    RecordSet m_recordSet;
};

} // namespace sql
