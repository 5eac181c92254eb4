#pragma once

#include <string>

#include "sql/Field.h"

namespace general {

// The checked names of one single-field access and the SQL texts made from them. The table must be a
// plain identifier and the field one of the definition's names; both are quoted as identifiers in the
// texts. The condition is the program's own SQL text after WHERE; it is kept in parentheses so that
// nothing it holds changes the rest of the statement. Values never appear in the texts: they are
// bound as parameters.
class FieldQuery
{
public:
    FieldQuery(const char* table, const sql::Field* definition, const char* field, const char* condition);

    // Empty when the names are usable, else why they are not.
    const std::string& error() const { return m_strError; }
    bool isValid() const { return m_strError.empty(); }

    const std::string& table() const { return m_strTable; }
    const std::string& field() const { return m_strField; }

    // SELECT "field" FROM "table" WHERE (condition) LIMIT 1
    std::string selectText() const;
    // UPDATE "table" SET "field" = ?1 WHERE (condition)
    std::string updateText() const;
    // One row when the table (or a view of that name) exists; its name is parameter 1.
    static const char* tableExistsText();

    // A name of ASCII letters, digits and '_' that does not begin with a digit.
    static bool isPlainIdentifier(const std::string& name);
    // "name" with every '"' inside doubled.
    static std::string quoteIdentifier(const std::string& name);

private:
    std::string check(const char* table, const sql::Field* definition, const char* field, const char* condition);

    std::string m_strTable;
    std::string m_strField;
    std::string m_strCondition;
    std::string m_strError;
};

} // namespace general
