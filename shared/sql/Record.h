#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sql/FieldSet.h"
#include "sql/Value.h"

namespace sql {

// One row: a value per column, matched to the fields of its set by position. The record refers to its
// field set without owning it, so the set must outlive the record; rows fetched by a Table refer to the
// table's set.
class Record
{
public:
    // One null Undefined value per field.
    explicit Record(const FieldSet& fields);

    const FieldSet& fields() const { return *m_pFieldSet; }

    // The value of the named field; null when the set has no such field or the row has no value there.
    const Value* valueByName(const std::string& name) const;
    // Throws Exception "Record::fieldByName: field '<name>' not found".
    const Field& fieldByName(const std::string& name) const;
    // Throws like fieldByName for an unknown name; does nothing when the row has no value at the field.
    void setText(const std::string& name, const std::string& text);
    // The value of the first Key field; null when there is none.
    const Value* keyValue() const;

    // Values by position. A fetched row holds one value per result column, which may be more or fewer
    // than the fields. valueAt throws std::out_of_range past the end.
    std::size_t valueCount() const { return m_vecValues.size(); }
    const Value& valueAt(std::size_t position) const { return m_vecValues.at(position); }
    Value& valueAt(std::size_t position) { return m_vecValues.at(position); }
    void resizeValues(std::size_t count) { m_vecValues.resize(count); }

    // "insert into <table> (<names>) values (<literals>)"
    std::string insertStatement(const std::string& table) const;
    // "update <table> set <name>=<literal>, ..." for every non-key field, then " where _ID = <key>"
    // when the row has a key value.
    std::string updateStatement(const std::string& table) const;

private:
    const Value* valueAtField(const Field& field) const;

    const FieldSet* m_pFieldSet;
    std::vector<Value> m_vecValues;
};

} // namespace sql
