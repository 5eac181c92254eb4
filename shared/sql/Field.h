#pragma once

#include <cstdint>
#include <string>

// One column definition. A table is described once, as a process-wide array of these that puts the key
// field first, lists the columns in table order and ends with an End entry. Rows are matched to fields
// by position, so the order matters. The same record crosses the boundary of libgeneral.so.
namespace sql {

enum class FieldRole : int32_t
{
    Ordinary = 0, // a plain column
    Key = 1,      // the row key column "_ID"
    End = 2,      // marks the end of a definition array
};

enum class FieldType : int32_t
{
    Undefined = 0,
    Integer = 1,
    Text = 2,
    Time = 5, // decimal seconds since 1970-01-01 UTC
};

// Copied with the field and never acted on.
enum class FieldFlags : int32_t
{
    None = 0,
    NotNull = 1,
    PrimaryKey = 2,
};

class Field
{
public:
    // An ordinary column.
    Field(std::string name, FieldType type, FieldFlags flags = FieldFlags::None);
    // The key field for FieldRole::Key, the end marker for FieldRole::End; any other role gives an
    // empty ordinary field of type Undefined.
    explicit Field(FieldRole role);

    std::string name() const { return m_strName; }
    FieldRole role() const { return m_role; }
    FieldType type() const { return m_type; }
    FieldFlags flags() const { return m_flags; }

    // The column's position in its field set; -1 until a field set numbers it.
    int32_t index() const { return m_nIndex; }
    void setIndex(int32_t index) { m_nIndex = index; }

private:
    std::string m_strName;
    FieldRole m_role;
    FieldType m_type;
    int32_t m_nIndex = -1;
    FieldFlags m_flags;
};

} // namespace sql
