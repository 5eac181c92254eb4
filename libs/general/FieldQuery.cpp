/*
 * Checks the names of one single-field access once, in the constructor, and builds the SQL texts
 * from them. check returns the first problem it finds, and the names are stored only when all
 * pass, so an invalid query holds an empty table, field and condition. The texts quote both names
 * as identifiers and wrap the condition in parentheses.
 */
#include "FieldQuery.h"

namespace general {

namespace {

bool definitionHasField(const sql::Field* definition, const std::string& field)
{
    // The walk stops only at the End entry, so the definition must end with one.
    for (const sql::Field* entry = definition; entry->role() != sql::FieldRole::End; ++entry) {
        if (entry->name() == field) {
            return true;
        }
    }
    return false;
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

FieldQuery::FieldQuery(const char* table, const sql::Field* definition, const char* field, const char* condition)
    : m_strError(check(table, definition, field, condition))
{
    // An invalid query keeps empty names, which reportFailure leaves out of its line.
    if (isValid()) {
        m_strTable = table;
        m_strField = field;
        m_strCondition = condition;
    }
}

std::string FieldQuery::check(const char* table, const sql::Field* definition, const char* field, const char* condition)
{
    if (table == nullptr || !isPlainIdentifier(table)) {
        return std::string("table name is not a plain identifier: ") + (table != nullptr ? table : "(null)");
    }
    if (definition == nullptr) {
        return "no field definition";
    }
    if (field == nullptr || !definitionHasField(definition, field)) {
        return std::string("field is not in the definition of ") + table + ": " + (field != nullptr ? field : "(null)");
    }
    // Without a condition a write would change every row; the programs always name their row.
    if (condition == nullptr || isBlank(condition)) {
        return "no condition";
    }
    return std::string();
}

std::string FieldQuery::selectText() const
{
    // With field port, table settings and condition key='a' this gives SELECT "port" FROM
    // "settings" WHERE (key='a') LIMIT 1.
    return "SELECT " + quoteIdentifier(m_strField) + " FROM " + quoteIdentifier(m_strTable) + " WHERE (" +
           m_strCondition + ") LIMIT 1";
}

std::string FieldQuery::updateText() const
{
    return "UPDATE " + quoteIdentifier(m_strTable) + " SET " + quoteIdentifier(m_strField) + " = ?1 WHERE (" +
           m_strCondition + ")";
}

const char* FieldQuery::tableExistsText()
{
    // SQLite compares names of tables without regard to ASCII case.
    return "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE";
}

bool FieldQuery::isPlainIdentifier(const std::string& name)
{
    // An empty name or a leading digit fails at once: "2fa" is refused, "_x1" passes.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Any byte outside ASCII letters, digits and '_' fails, so spaces, quotes and non-ASCII
        // bytes are refused.
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

std::string FieldQuery::quoteIdentifier(const std::string& name)
{
    // Each '"' is doubled, so a"b becomes "a""b"; a name that passed isPlainIdentifier holds none.
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace general
