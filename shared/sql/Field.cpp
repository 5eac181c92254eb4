/*
 * Builds column definitions: a named ordinary column, or from a role alone the fixed key column,
 * the end marker, or a blank ordinary field for any other role.
 */
#include "sql/Field.h"

#include <utility>

namespace sql {

Field::Field(std::string name, FieldType type, FieldFlags flags)
    : m_strName(std::move(name)), m_role(FieldRole::Ordinary), m_type(type), m_flags(flags)
{
}

Field::Field(FieldRole role) : m_role(role), m_type(FieldType::Undefined), m_flags(FieldFlags::None)
{
    switch (role) {
    case FieldRole::Key:
        m_strName = "_ID";
        m_type = FieldType::Integer;
        m_flags = FieldFlags::PrimaryKey;
        break;
    case FieldRole::End:
        break;
    default:
        m_role = FieldRole::Ordinary;
        break;
    }
}

} // namespace sql
