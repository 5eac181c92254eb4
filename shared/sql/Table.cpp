/*
 * Turns open, insert and update calls on one named table into SQL statements and runs them on the
 * shared connection. Reads replace the rows held in m_recordSet, and each write runs in a
 * short-lived record set over the same fields.
 */
#include "sql/Table.h"

#include <utility>

namespace sql {

Table::Table(sqlite3* connection, std::string name, Field* definition)
    : m_pConnection(connection), m_strName(std::move(name)), m_recordSet(connection, definition)
{
}

bool Table::open()
{
    return m_recordSet.query("select * from " + m_strName);
}

bool Table::open(const std::string& condition)
{
    if (condition.empty()) {
        return open();
    }
    // The condition goes into the statement unquoted, so any text inside it must already have
    // passed through quoteText.
    return m_recordSet.query("select * from " + m_strName + " where " + condition);
}

bool Table::insertRecord(const Record* record)
{
    if (record == nullptr) {
        return false;
    }
    execute(record->insertStatement(m_strName));
    return true;
}

bool Table::updateRecord(const Record* record)
{
    if (record == nullptr) {
        return false;
    }
    execute(record->updateStatement(m_strName));
    return true;
}

void Table::execute(const std::string& statement)
{
    // A separate record set, so that the rows of the last open stay as they are.
    RecordSet writer(m_pConnection, m_recordSet.fields());
    writer.query(statement);
}

} // namespace sql
