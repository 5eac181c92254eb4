#include "sql/Value.h"

#include <cstdlib>

#include "sql/SqlText.h"

namespace sql {

namespace {

// An optional sign, then at least one digit, nothing else. Only such a text is written into a statement
// as it is; anything else could be read by SQLite as more than one value.
bool isPlainInteger(const std::string& text)
{
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    if (pos == text.size()) {
        return false;
    }
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') {
            return false;
        }
    }
    return true;
}

std::string quotedLiteral(const std::string& text)
{
    return "'" + quoteText(text) + "'";
}

} // namespace

Value::Value(FieldType type) : m_type(type) {}

void Value::setText(const std::string& text)
{
    m_strText = text;
    m_bNull = false;
}

std::string Value::text() const
{
    if (m_type == FieldType::Time) {
        return formatTime(integer());
    }
    return m_strText;
}

int64_t Value::integer() const
{
    if (m_bNull) {
        return 0;
    }
    return static_cast<int64_t>(std::strtoll(m_strText.c_str(), nullptr, 10));
}

std::string Value::sqlLiteral(FieldType fieldType) const
{
    if (m_bNull) {
        return "null";
    }
    if (fieldType == FieldType::Text) {
        return quotedLiteral(m_strText);
    }
    if (m_type == FieldType::Time) {
        return std::to_string(integer());
    }
    // A plain number goes in as it is; any other text from outside is quoted, so that it stays one value
    // whatever it holds and cannot change the statement.
    if (isPlainInteger(m_strText)) {
        return m_strText;
    }
    return quotedLiteral(m_strText);
}

} // namespace sql
