#pragma once

#include <cstdint>
#include <string>

#include "sql/Field.h"

namespace sql {

// One stored value of a row: the text as SQLite returned it (or as the caller set it), a null mark and
// the type of the field it was read for.
class Value
{
public:
    // A null value with empty text.
    explicit Value(FieldType type = FieldType::Undefined);

    // Stores the text and clears the null mark; the type stays as it is.
    void setText(const std::string& text);

    bool isNull() const { return m_bNull; }
    FieldType type() const { return m_type; }

    // For a Time value the local-time text of its integer (see formatTime); otherwise the stored text.
    std::string text() const;

    // The stored text read as a signed decimal number the way strtoll reads it (leading white space,
    // optional sign, digits up to the first other character); 0 when null or when there are no digits.
    int64_t integer() const;

    // The value written into a statement for a column of the given type.
    std::string sqlLiteral(FieldType fieldType) const;

private:
    std::string m_strText;
    bool m_bNull = true;
    FieldType m_type;
};

} // namespace sql
