/*
 * Holds one row's values and turns them into SQL text. A value is found through its field's index,
 * so a field and the value at the same position pair up. The insert and update builders walk
 * fields and values side by side, stop at the shorter of the two, and take each literal from
 * Value::sqlLiteral with the field's type.
 */
#include "sql/Record.h"

#include "sql/Exception.h"

namespace sql {

// Sizes the values to the field count so each field's index points at its own value; the record
// keeps only the set's address.
Record::Record(const FieldSet& fields) : m_pFieldSet(&fields), m_vecValues(fields.count()) {}

const Value* Record::valueAtField(const Field& field) const
{
    const int32_t index = field.index();
    // A field never numbered (index -1), or one past the row's values, gives null instead of
    // reading out of range.
    if (index < 0 || static_cast<std::size_t>(index) >= m_vecValues.size()) {
        return nullptr;
    }
    return &m_vecValues[static_cast<std::size_t>(index)];
}

const Value* Record::valueByName(const std::string& name) const
{
    const Field* field = m_pFieldSet->byName(name);
    return field == nullptr ? nullptr : valueAtField(*field);
}

const Field& Record::fieldByName(const std::string& name) const
{
    const Field* field = m_pFieldSet->byName(name);
    if (field == nullptr) {
        throw Exception("Record::fieldByName: field '" + name + "' not found");
    }
    return *field;
}

void Record::setText(const std::string& name, const std::string& text)
{
    const int32_t index = fieldByName(name).index();
    if (index >= 0 && static_cast<std::size_t>(index) < m_vecValues.size()) {
        m_vecValues[static_cast<std::size_t>(index)].setText(text);
    }
}

const Value* Record::keyValue() const
{
    for (std::size_t i = 0; i < m_pFieldSet->count(); ++i) {
        const Field& field = m_pFieldSet->at(i);
        if (field.role() == FieldRole::Key) {
            return valueAtField(field);
        }
    }
    return nullptr;
}

std::string Record::insertStatement(const std::string& table) const
{
    const std::size_t count = m_pFieldSet->count();
    std::string values;
    // A field without a value in this row adds nothing, not even its separator.
    for (std::size_t i = 0; i < count && i < m_vecValues.size(); ++i) {
        values += m_vecValues[i].sqlLiteral(m_pFieldSet->at(i).type());
        if (i + 1 != count) {
            values += ", ";
        }
    }
    return "insert into " + table + " (" + m_pFieldSet->nameList() + ") values (" + values + ")";
}

std::string Record::updateStatement(const std::string& table) const
{
    const std::size_t count = m_pFieldSet->count();
    std::string statement = "update " + table + " set ";
    for (std::size_t i = 0; i < count && i < m_vecValues.size(); ++i) {
        const Field& field = m_pFieldSet->at(i);
        // The key is left out of the set list because it goes in the where clause instead.
        if (field.role() == FieldRole::Key) {
            continue;
        }
        statement += field.name() + "=" + m_vecValues[i].sqlLiteral(field.type());
        if (i + 1 != count) {
            statement += ", ";
        }
    }
    // A null key gives "where _ID = null", which matches no row.
    const Value* key = keyValue();
    if (key != nullptr) {
        // The key literal is always written as Integer, whatever type the key field declares.
        statement += " where _ID = " + key->sqlLiteral(FieldType::Integer);
    }
    return statement;
}

} // namespace sql
