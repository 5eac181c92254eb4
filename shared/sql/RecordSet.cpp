#include "sql/RecordSet.h"

#include <exception>

#include <sqlite3.h>

#include "sql/Exception.h"

namespace sql {

RecordSet::RecordSet(sqlite3* connection, Field* definition) : m_pConnection(connection), m_fieldSet(definition) {}

RecordSet::RecordSet(sqlite3* connection, const FieldSet& fields) : m_pConnection(connection), m_fieldSet(fields) {}

RecordSet::~RecordSet()
{
    m_strError.clear();
    m_vecRecords.clear();
    m_nResult = SQLITE_ERROR;
}

bool RecordSet::query(const std::string& statement)
{
    m_strError.clear();
    m_strRowFailure.clear();
    m_vecRecords.clear();
    m_nResult = SQLITE_ERROR;

    char* error = nullptr;
    m_nResult = sqlite3_exec(m_pConnection, statement.c_str(), &RecordSet::onRow, this, &error);
    if (m_nResult == SQLITE_OK) {
        return true;
    }
    // Rows read before a failure in the middle of the statement are not kept.
    m_vecRecords.clear();
    if (error != nullptr) {
        m_strError = error;
        sqlite3_free(error);
    }
    // SQLite only says the statement was aborted; why the row could not be kept follows its text.
    if (!m_strRowFailure.empty()) {
        m_strError += (m_strError.empty() ? "" : ": ") + m_strRowFailure;
    }
    throw Exception("RecordSet::query: " + m_strError);
}

int RecordSet::onRow(void* context, int columnCount, char** columnTexts, char** /*columnNames*/)
{
    // Nothing may be thrown through SQLite's C frames; a row that cannot be stored aborts the statement,
    // which the caller then reports.
    auto* pSet = static_cast<RecordSet*>(context);
    try {
        pSet->appendRow(columnCount, columnTexts);
        return 0;
    } catch (const std::exception& e) {
        pSet->m_strRowFailure = e.what();
    } catch (...) {
        pSet->m_strRowFailure = "unknown error";
    }
    return 1;
}

void RecordSet::appendRow(int columnCount, char** columnTexts)
{
    // Columns are matched to fields by position; their names are not looked at. Columns past the last
    // field stay null and Undefined.
    Record record(m_fieldSet);
    const std::size_t columns = columnCount > 0 ? static_cast<std::size_t>(columnCount) : 0;
    record.resizeValues(columns);
    for (std::size_t i = 0; i < columns && i < m_fieldSet.count(); ++i) {
        Value& value = record.valueAt(i);
        value = Value(m_fieldSet.at(i).type());
        if (columnTexts[i] != nullptr) {
            value.setText(columnTexts[i]);
        }
    }
    m_vecRecords.push_back(std::move(record));
}

} // namespace sql
