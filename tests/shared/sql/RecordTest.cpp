/*
 * Exercises FieldSet, Record and the SQL text a Record builds. A FieldSet is made from a Field
 * array closed by a FieldRole::End entry, numbers the entries of that array and finds them by
 * name. A Record holds one Value per field and refers back to its FieldSet, and insertStatement
 * and updateStatement turn those values into SQL. The tests cover null or empty definitions, names
 * outside the set, rows with fewer or more values than fields, and texts that hold quotes or SQL.
 */
#include "sql/Record.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "SqlTestSupport.h"
#include "sql/Exception.h"
#include "sql/FieldSet.h"

using sql::Field;
using sql::FieldFlags;
using sql::FieldRole;
using sql::FieldSet;
using sql::FieldType;
using sql::Record;

namespace {

// The Key entry gives the column _ID and comes first, so its value is valueAt(0), which is also
// what keyValue returns.
Field versionFields[] = {
    Field(FieldRole::Key),
    Field("name", FieldType::Text, FieldFlags::NotNull),
    Field("version", FieldType::Text, FieldFlags::NotNull),
    Field(FieldRole::End),
};

// Has no Key entry, so updateStatement writes no where clause (see NoKeyFieldNoWhere).
Field keylessFields[] = {
    Field("name", FieldType::Text),
    Field("count", FieldType::Integer),
    Field(FieldRole::End),
};

// Holds only the End marker and must give the same empty set as a null pointer.
Field noFields[] = {
    Field(FieldRole::End),
};

} // namespace

TEST(FieldSetTest, BuildsFromDefinitionAndNumbersIt)
{
    Field definition[] = {Field(FieldRole::Key), Field("name", FieldType::Text), Field("stamp", FieldType::Time),
                          Field(FieldRole::End)};
    // Afterwards definition[i].index() reads 0, 1, 2 for the fields and -1 for the End entry, and
    // byName returns addresses inside this array, so the array must stay alive as long as the set.
    const FieldSet set(definition);

    ASSERT_EQ(set.count(), 3u);
    EXPECT_EQ(set.nameList(), "_ID, name, stamp");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(definition[i].index(), i);
        EXPECT_EQ(set.at(static_cast<std::size_t>(i)).index(), i);
        EXPECT_EQ(set.at(static_cast<std::size_t>(i)).name(), definition[i].name());
    }
    EXPECT_EQ(definition[3].index(), -1);
    EXPECT_EQ(set.at(2).type(), FieldType::Time);
    // at() checks its bound: slot 3 is the End entry and is not part of the set.
    EXPECT_THROW(set.at(3), std::out_of_range);

    // Names lead to the definition's own entries.
    EXPECT_EQ(set.byName("stamp"), &definition[2]);
    EXPECT_EQ(set.byName("missing"), nullptr);
}

TEST(FieldSetTest, CopyLooksNamesUpInItsOwnFields)
{
    const FieldSet original(versionFields);
    // byName on a copy or an assigned set must return that set's own entry, never an entry of the
    // static array the original was built from.
    const FieldSet copy(original);
    FieldSet assigned;
    assigned = original;

    for (const FieldSet* set : {&copy, static_cast<const FieldSet*>(&assigned)}) {
        ASSERT_EQ(set->count(), 3u);
        EXPECT_EQ(set->nameList(), "_ID, name, version");
        EXPECT_EQ(set->byName("version"), &set->at(2));
        EXPECT_NE(set->byName("version"), &versionFields[2]);
    }
}

TEST(FieldSetTest, NullOrEndOnlyDefinitionIsEmpty)
{
    // A null pointer and an End-only array both give zero fields, and a Record on such a set still
    // builds an insert with empty lists.
    for (Field* definition : {static_cast<Field*>(nullptr), noFields}) {
        const FieldSet set(definition);
        EXPECT_EQ(set.count(), 0u);
        EXPECT_EQ(set.nameList(), "");
        EXPECT_EQ(set.byName(""), nullptr);
        EXPECT_EQ(Record(set).insertStatement("t"), "insert into t () values ()");
    }
}

TEST(RecordTest, NewRecordHoldsOneNullUndefinedValuePerField)
{
    const FieldSet set(versionFields);
    const Record record(set);
    ASSERT_EQ(record.valueCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(record.valueAt(i).isNull());
        EXPECT_EQ(record.valueAt(i).type(), FieldType::Undefined);
    }
    // The record refers to the set and does not copy it, so the set must outlive the record.
    EXPECT_EQ(&record.fields(), &set);
}

TEST(RecordTest, NamesOutsideTheSet)
{
    const FieldSet set(versionFields);
    Record record(set);

    // For an unknown name, valueByName answers nullptr, while fieldByName and setText throw;
    // afterwards every value is still null.
    EXPECT_EQ(record.valueByName("nope"), nullptr);
    EXPECT_EQ(sqltest::messageOf([&] { record.fieldByName("nope"); }), "Record::fieldByName: field 'nope' not found");
    EXPECT_EQ(sqltest::messageOf([&] { record.setText("nope", "x"); }), "Record::fieldByName: field 'nope' not found");
    // An empty name gets no special handling and is rejected like any other unknown name.
    EXPECT_EQ(sqltest::messageOf([&] { record.setText("", "x"); }), "Record::fieldByName: field '' not found");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(record.valueAt(i).isNull());
    }
}

TEST(RecordTest, SetTextReachesTheNamedValueOnly)
{
    const FieldSet set(versionFields);
    Record record(set);
    record.setText("version", "v1");

    // version is the third entry (Key, name, version), so its index is 2.
    EXPECT_EQ(record.fieldByName("version").index(), 2);
    ASSERT_NE(record.valueByName("version"), nullptr);
    EXPECT_EQ(record.valueByName("version")->text(), "v1");
    EXPECT_FALSE(record.valueByName("version")->isNull());
    EXPECT_TRUE(record.valueByName("name")->isNull());
    EXPECT_EQ(record.keyValue(), &record.valueAt(0));

    // A row with fewer values than fields: the named field has no value, and setting it does nothing.
    Record shortRow(set);
    // After resizeValues(2) the third field has no value, so setText on it returns quietly and
    // neither throws nor grows the row again.
    shortRow.resizeValues(2);
    EXPECT_EQ(shortRow.valueByName("version"), nullptr);
    EXPECT_NO_THROW(shortRow.setText("version", "v1"));
    EXPECT_EQ(shortRow.valueCount(), 2u);

    Record keyOnly(set);
    // With no values left, keyValue has nothing to point at and gives nullptr.
    keyOnly.resizeValues(0);
    EXPECT_EQ(keyOnly.keyValue(), nullptr);
}

TEST(RecordTest, CopyKeepsValuesAndFieldSet)
{
    const FieldSet set(versionFields);
    Record original(set);
    original.setText("name", "a");
    // The copy owns its values, so a change on one side leaves the other alone, while both keep
    // referring to the same FieldSet.
    Record copy(original);
    copy.setText("name", "b");
    EXPECT_EQ(original.valueByName("name")->text(), "a");
    EXPECT_EQ(copy.valueByName("name")->text(), "b");
    EXPECT_EQ(&copy.fields(), &set);
}

struct StatementCase
{
    const char* name;
    Field* definition;
    // Sets the record's values; both statements are then built from that same record.
    std::function<void(Record&)> fill;
    const char* insert;
    const char* update;
};

class RecordStatementTest : public ::testing::TestWithParam<StatementCase>
{
};

TEST_P(RecordStatementTest, BuildsInsertAndUpdate)
{
    const StatementCase& c = GetParam();
    const FieldSet set(c.definition);
    Record record(set);
    c.fill(record);
    EXPECT_EQ(record.insertStatement("resource_version"), c.insert);
    EXPECT_EQ(record.updateStatement("resource_version"), c.update);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordStatementTest,
    ::testing::Values(StatementCase{"NewRecordHasNullKey", versionFields,
                                    [](Record& r) {
                                        // _ID stays null, so the insert passes null for SQLite to
                                        // choose the key, and the update compares _ID with null.
                                        r.setText("name", "a.swf");
                                        r.setText("version", "3");
                                    },
                                    "insert into resource_version (_ID, name, version) values (null, 'a.swf', '3')",
                                    "update resource_version set name='a.swf', version='3' where _ID = null"},
                      StatementCase{
                          "KeyedRecord", versionFields,
                          [](Record& r) {
                              // A numeric key is written bare, and each single quote inside a text
                              // is doubled, so O'Neil becomes 'O''Neil'.
                              r.setText("_ID", "17");
                              r.setText("name", "res/O'Neil.swf");
                              r.setText("version", "x'y");
                          },
                          "insert into resource_version (_ID, name, version) values (17, 'res/O''Neil.swf', 'x''y')",
                          "update resource_version set name='res/O''Neil.swf', version='x''y' where _ID = 17"},
                      StatementCase{"UnsetFieldsAreNull", versionFields, [](Record& r) { r.setText("_ID", "2"); },
                                    "insert into resource_version (_ID, name, version) values (2, null, null)",
                                    "update resource_version set name=null, version=null where _ID = 2"},
                      StatementCase{"HostileKeyStaysOneValue", versionFields,
                                    [](Record& r) {
                                        // A key that is not a plain number is quoted as text, so
                                        // the whole string remains one value in the values list
                                        // and in the where clause.
                                        r.setText("_ID", "0 or 1=1");
                                        r.setText("name", "a");
                                        r.setText("version", "1");
                                    },
                                    "insert into resource_version (_ID, name, version) values ('0 or 1=1', 'a', '1')",
                                    "update resource_version set name='a', version='1' where _ID = '0 or 1=1'"},
                      // A field whose value is missing from the row adds nothing, not even its separator.
                      StatementCase{"MissingLastValue", versionFields,
                                    [](Record& r) {
                                        r.resizeValues(2);
                                        r.setText("_ID", "7");
                                        r.setText("name", "a");
                                    },
                                    "insert into resource_version (_ID, name, version) values (7, 'a', )",
                                    "update resource_version set name='a',  where _ID = 7"},
                      StatementCase{"ExtraValuesAreIgnored", versionFields,
                                    [](Record& r) {
                                        // The fourth value, at index 3, has no field and is not
                                        // written: the statements follow the fields, not the
                                        // values.
                                        r.resizeValues(4);
                                        r.setText("_ID", "7");
                                        r.valueAt(3).setText("extra");
                                    },
                                    "insert into resource_version (_ID, name, version) values (7, null, null)",
                                    "update resource_version set name=null, version=null where _ID = 7"},
                      StatementCase{"NoKeyFieldNoWhere", keylessFields,
                                    [](Record& r) {
                                        // count is an Integer field, but its text is not a number,
                                        // so it is quoted as '1; --' rather than pasted in; with
                                        // no Key field the update gets no where clause.
                                        r.setText("name", "a");
                                        r.setText("count", "1; --");
                                    },
                                    "insert into resource_version (name, count) values ('a', '1; --')",
                                    "update resource_version set name='a', count='1; --'"}),
    [](const ::testing::TestParamInfo<StatementCase>& info) { return std::string(info.param.name); });
