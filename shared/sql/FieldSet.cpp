/*
 * Turns a definition array into an ordered vector of field copies plus a map from name to field.
 * Built from an array, the map points into the array itself. Copying rebuilds the map against the
 * copy's own vector, so no copy keeps pointers into another set.
 */
#include "sql/FieldSet.h"

namespace sql {

FieldSet::FieldSet(Field* definition)
{
    if (definition == nullptr) {
        return;
    }
    for (int32_t i = 0; definition[i].role() != FieldRole::End; ++i) {
        definition[i].setIndex(i);
        m_vecFields.push_back(definition[i]);
        // emplace keeps the existing entry when a name repeats, which is why the first of two
        // same-named fields is the one found.
        m_mapByName.emplace(definition[i].name(), &definition[i]);
    }
}

FieldSet::FieldSet(const FieldSet& other) : m_vecFields(other.m_vecFields)
{
    mapOwnFields();
}

FieldSet& FieldSet::operator=(const FieldSet& other)
{
    if (this != &other) {
        m_vecFields = other.m_vecFields;
        mapOwnFields();
    }
    return *this;
}

void FieldSet::mapOwnFields()
{
    m_mapByName.clear();
    for (const Field& field : m_vecFields) {
        m_mapByName.emplace(field.name(), &field);
    }
}

const Field* FieldSet::byName(const std::string& name) const
{
    const auto found = m_mapByName.find(name);
    return found == m_mapByName.end() ? nullptr : found->second;
}

std::string FieldSet::nameList() const
{
    std::string list;
    for (std::size_t i = 0; i < m_vecFields.size(); ++i) {
        if (i > 0) {
            list += ", ";
        }
        list += m_vecFields[i].name();
    }
    return list;
}

} // namespace sql
