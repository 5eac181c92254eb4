#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sql/Field.h"

namespace sql {

// The ordered fields of one table plus a lookup by name. Built from a definition array, it writes each
// entry's position into the array and looks names up in the array itself, which must outlive the set
// (definitions live for the whole process). A copy looks names up in its own fields.
class FieldSet
{
public:
    FieldSet() = default;
    // Entries up to the End marker; a null definition, or one that starts with End, gives an empty set.
    explicit FieldSet(Field* definition);
    FieldSet(const FieldSet& other);
    FieldSet& operator=(const FieldSet& other);

    std::size_t count() const { return m_vecFields.size(); }
    // Throws std::out_of_range past the end.
    const Field& at(std::size_t position) const { return m_vecFields.at(position); }
    // Null when no field has that name. With two fields of one name, the first is found.
    const Field* byName(const std::string& name) const;
    // Every name, the key included, joined by ", ".
    std::string nameList() const;

private:
    void mapOwnFields();

    std::vector<Field> m_vecFields;
    std::map<std::string, const Field*> m_mapByName;
};

} // namespace sql
