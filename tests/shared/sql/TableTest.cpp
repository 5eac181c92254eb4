/*
 * Tests sql::Table and sql::RecordSet against a real SQLite file. Each TableTest opens
 * resdata.s3db in a fresh folder and puts two rows into resource_version, then compares what Table
 * reads and writes with what rawRows sees directly. Reading maps result columns to fields by
 * position, turns nulls and Time columns into typed values, and replaces the held rows on each
 * open. Inserts and updates run the Record's statements, whose quoting keeps texts as values.
 * Failures arrive as sql::Exception carrying SQLite's message behind the RecordSet::query prefix.
 */
#include "sql/Table.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SqlTestSupport.h"
#include "TempDir.h"
#include "sql/Database.h"
#include "sql/RecordSet.h"
#include "sql/SqlText.h"

using sql::Field;
using sql::FieldFlags;
using sql::FieldRole;
using sql::FieldType;
using sql::Record;
using sql::Table;
using sqltest::messageOf;
using sqltest::rawExec;
using sqltest::rawRows;
using Rows = std::vector<std::string>;

namespace {

// Lists the fields in the order of resource_version's columns, because rows are mapped to fields
// by position (see ColumnsAreMatchedByPositionNotName).
Field versionFields[] = {
    Field(FieldRole::Key),
    Field("name", FieldType::Text, FieldFlags::NotNull),
    Field("version", FieldType::Text, FieldFlags::NotNull),
    Field(FieldRole::End),
};

// value_i is an Integer field, so the quoting test can show how a non-numeric text in an integer
// column is written.
Field settingFields[] = {
    Field(FieldRole::Key),
    Field("key", FieldType::Text),
    Field("value_i", FieldType::Integer),
    Field("value_s", FieldType::Text),
    Field(FieldRole::End),
};

// A Time field over an integer column that holds seconds since the epoch.
Field stampFields[] = {
    Field(FieldRole::Key),
    Field("stamp", FieldType::Time),
    Field(FieldRole::End),
};

// A real database file in a fresh folder, holding table resource_version with two rows.
class TableTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so every test gets its own folder, file and the
    // two rows with keys 1 and 2.
    void SetUp() override
    {
        m_db.open(m_dir.file("resdata.s3db"));
        rawExec(db(), "create table resource_version (_ID integer primary key, name text not null, "
                      "version text not null);"
                      "insert into resource_version (name, version) values ('res/O''Neil.swf', 'v1');"
                      "insert into resource_version (name, version) values ('res/b.swf', 'v2');");
    }

    // Valid only after SetUp has opened m_db.
    sqlite3* db() const { return m_db.handle(); }
    // Reads the table straight through SQLite, ordered by key, as 'id|name|version' strings, so
    // the checks do not depend on Table.
    Rows versions() const { return rawRows(db(), "select * from resource_version order by _ID"); }

    // Declared before m_db, so the folder exists before the database opens its file and is removed
    // only after m_db is destroyed.
    testsupport::TempDir m_dir;
    sql::Database m_db;
};

} // namespace

TEST_F(TableTest, OpenReadsAllRowsInOrder)
{
    Table table(db(), "resource_version", versionFields);
    // Nothing is read until open, so a fresh table holds no rows.
    EXPECT_EQ(table.recordCount(), 0u);
    EXPECT_TRUE(table.open());
    ASSERT_EQ(table.recordCount(), 2u);

    const Record* first = table.recordAt(0);
    EXPECT_EQ(first->valueByName("_ID")->text(), "1");
    EXPECT_EQ(first->valueByName("_ID")->type(), FieldType::Integer);
    EXPECT_EQ(first->valueByName("name")->text(), "res/O'Neil.swf");
    EXPECT_EQ(first->valueByName("version")->type(), FieldType::Text);
    EXPECT_EQ(table.recordAt(1)->valueByName("version")->text(), "v2");
    // Every held record refers to the table's own FieldSet.
    EXPECT_EQ(&first->fields(), &table.fields());
    EXPECT_THROW(table.recordAt(2), std::out_of_range);
}

TEST_F(TableTest, EmptyConditionReadsAllRows)
{
    Table table(db(), "resource_version", versionFields);
    // An empty condition reads every row, the same as no condition.
    EXPECT_TRUE(table.open(""));
    EXPECT_EQ(table.recordCount(), 2u);
}

TEST_F(TableTest, ConditionWithQuotedNameFindsTheRow)
{
    Table table(db(), "resource_version", versionFields);
    // quoteText doubles the quote inside O'Neil, and the outer quotes are added here, so the
    // condition matches the stored name exactly.
    EXPECT_TRUE(table.open("name = '" + sql::quoteText("res/O'Neil.swf") + "'"));
    ASSERT_EQ(table.recordCount(), 1u);
    EXPECT_EQ(table.recordAt(0)->valueByName("version")->text(), "v1");

    // The next open replaces the rows.
    EXPECT_TRUE(table.open("name = 'res/none.swf'"));
    EXPECT_EQ(table.recordCount(), 0u);
    EXPECT_THROW(table.recordAt(0), std::out_of_range);
}

TEST_F(TableTest, InsertWithNullKeyLetsSqliteAssignTheRowKey)
{
    Table table(db(), "resource_version", versionFields);
    table.open();
    // Each record is new, so its _ID stays null and SQLite gives the rows keys 3 and 4.
    for (const char* name : {"res/c.swf", "res/d'e.swf"}) {
        Record record(table.fields());
        record.setText("name", name);
        record.setText("version", "v3");
        EXPECT_TRUE(table.insertRecord(&record));
    }
    EXPECT_EQ(versions(), (Rows{"1|res/O'Neil.swf|v1", "2|res/b.swf|v2", "3|res/c.swf|v3", "4|res/d'e.swf|v3"}));

    // The rows held are those of the last open until the next one.
    EXPECT_EQ(table.recordCount(), 2u);
    table.open();
    EXPECT_EQ(table.recordCount(), 4u);
}

TEST_F(TableTest, UpdateOfFetchedRowWritesItByKey)
{
    Table table(db(), "resource_version", versionFields);
    table.open("name = 'res/b.swf'");
    // The fetched row carries _ID 2, which becomes the update's where clause.
    Record* row = table.recordAt(0);
    row->setText("version", "v9");

    EXPECT_EQ(row->updateStatement("resource_version"),
              "update resource_version set name='res/b.swf', version='v9' where _ID = 2");
    EXPECT_TRUE(table.updateRecord(row));
    EXPECT_EQ(versions(), (Rows{"1|res/O'Neil.swf|v1", "2|res/b.swf|v9"}));
}

TEST_F(TableTest, UpdateOfNewRecordMatchesNoRow)
{
    Table table(db(), "resource_version", versionFields);
    Record record(table.fields());
    record.setText("name", "res/b.swf");
    record.setText("version", "v9");
    // The call returns true although nothing changes: where _ID = null matches no row, so true
    // does not mean a row was written.
    EXPECT_TRUE(table.updateRecord(&record));
    EXPECT_EQ(versions(), (Rows{"1|res/O'Neil.swf|v1", "2|res/b.swf|v2"}));
}

TEST_F(TableTest, NullRecordIsRefused)
{
    Table table(db(), "resource_version", versionFields);
    // A null record gets false instead of an exception, and nothing is written.
    EXPECT_FALSE(table.insertRecord(nullptr));
    EXPECT_FALSE(table.updateRecord(nullptr));
    EXPECT_EQ(versions().size(), 2u);
}

TEST_F(TableTest, HostileTextsCannotChangeTheStatement)
{
    // A key that would widen the update to every row.
    Table versionsTable(db(), "resource_version", versionFields);
    Record record(versionsTable.fields());
    // Quoted as text, '0 or 1=1' is compared with _ID as one string and matches no row, so both
    // rows keep their values.
    record.setText("_ID", "0 or 1=1");
    record.setText("name", "x");
    record.setText("version", "x");
    EXPECT_TRUE(versionsTable.updateRecord(&record));
    EXPECT_EQ(versions(), (Rows{"1|res/O'Neil.swf|v1", "2|res/b.swf|v2"}));

    // An integer column value that would close the insert and drop the table.
    rawExec(db(), "create table config (_ID integer primary key, key text, value_i integer, value_s text)");
    Table config(db(), "config", settingFields);
    // The whole text must end up unchanged in value_i of a single row, and the config table must
    // still exist afterwards.
    const std::string hostile = "1, 'x'); drop table config; --";
    Record setting(config.fields());
    setting.setText("key", "k");
    setting.setText("value_i", hostile);
    setting.setText("value_s", "s");
    EXPECT_TRUE(config.insertRecord(&setting));
    EXPECT_EQ(rawRows(db(), "select * from config"), (Rows{"1|k|" + hostile + "|s"}));

    // Plain numbers still land as integers.
    setting.setText("value_i", "-42");
    EXPECT_TRUE(config.insertRecord(&setting));
    EXPECT_EQ(rawRows(db(), "select typeof(value_i), value_i from config where _ID = 2"), (Rows{"integer|-42"}));
}

TEST_F(TableTest, ExtraColumnsReadAsNull)
{
    // The table has one more column than the definition has fields: the fourth value holds 'more'
    // in the file but reads as null with type Undefined.
    rawExec(db(), "create table wide (_ID integer primary key, name text, version text, extra text);"
                  "insert into wide values (1, 'a', 'v1', 'more')");
    Table table(db(), "wide", versionFields);
    table.open();
    ASSERT_EQ(table.recordCount(), 1u);
    const Record* row = table.recordAt(0);
    ASSERT_EQ(row->valueCount(), 4u);
    EXPECT_EQ(row->valueByName("version")->text(), "v1");
    EXPECT_TRUE(row->valueAt(3).isNull());
    EXPECT_EQ(row->valueAt(3).type(), FieldType::Undefined);
}

TEST_F(TableTest, FewerColumnsLeaveFieldsWithoutValue)
{
    // Two columns for three fields: the row gets two values, and version has none.
    rawExec(db(), "create table narrow (_ID integer primary key, name text);"
                  "insert into narrow values (1, 'a')");
    Table table(db(), "narrow", versionFields);
    table.open();
    ASSERT_EQ(table.recordCount(), 1u);
    EXPECT_EQ(table.recordAt(0)->valueCount(), 2u);
    EXPECT_EQ(table.recordAt(0)->valueByName("version"), nullptr);
}

TEST_F(TableTest, ColumnsAreMatchedByPositionNotName)
{
    // The columns are swapped, so the values land by position: name holds the version text and
    // version holds the name.
    rawExec(db(), "create table swapped (_ID integer primary key, version text, name text);"
                  "insert into swapped values (1, 'v1', 'res/a.swf')");
    Table table(db(), "swapped", versionFields);
    table.open();
    ASSERT_EQ(table.recordCount(), 1u);
    EXPECT_EQ(table.recordAt(0)->valueByName("name")->text(), "v1");
    EXPECT_EQ(table.recordAt(0)->valueByName("version")->text(), "res/a.swf");
}

TEST_F(TableTest, NullColumnReadsAsNullOfTheFieldType)
{
    // A null column keeps the field's type (Text), while an empty string is a non-null value.
    rawExec(db(), "create table loose (_ID integer primary key, name text, version text);"
                  "insert into loose values (1, null, '')");
    Table table(db(), "loose", versionFields);
    table.open();
    const Record* row = table.recordAt(0);
    EXPECT_TRUE(row->valueByName("name")->isNull());
    EXPECT_EQ(row->valueByName("name")->type(), FieldType::Text);
    EXPECT_FALSE(row->valueByName("version")->isNull());
    EXPECT_EQ(row->valueByName("version")->text(), "");
}

TEST_F(TableTest, TimeColumnReadsAsLocalTextAndWritesItsSeconds)
{
    // TZ must be set before zoneReader is built, because sql::Database's constructor reads it;
    // from then on time texts use UTC.
    sqltest::ScopedTimeZone zone("UTC0");
    sql::Database zoneReader;
    rawExec(db(), "create table stamps (_ID integer primary key, stamp integer);"
                  "insert into stamps values (1, 0)");
    Table table(db(), "stamps", stampFields);
    table.open();
    Record* row = table.recordAt(0);
    const sql::Value* stamp = row->valueByName("stamp");
    EXPECT_EQ(stamp->type(), FieldType::Time);
    // Second 0 in UTC is midnight on 1 January 1970, a Thursday, shown as day-month-year,
    // hour:minute and weekday.
    EXPECT_EQ(stamp->text(), "01-01-1970 00:00, Thu");
    // As SQL the value goes back to its seconds, not the display text.
    EXPECT_EQ(stamp->sqlLiteral(FieldType::Time), "0");

    // 86400 seconds is one day after the epoch; setText takes the seconds and the update writes
    // them bare, so the column stays an integer.
    row->setText("stamp", "86400");
    EXPECT_EQ(row->updateStatement("stamps"), "update stamps set stamp=86400 where _ID = 1");
    EXPECT_TRUE(table.updateRecord(row));
    EXPECT_EQ(rawRows(db(), "select typeof(stamp), stamp from stamps"), (Rows{"integer|86400"}));
}

struct FailureCase
{
    const char* name;
    std::function<void(Table&)> call;
    const char* message;
    std::size_t rowsHeldAfter; // a failed open drops the rows; a failed write leaves them
};

class TableFailureTest : public TableTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Each case starts with two held rows and checks the message, how many rows the table still holds,
// and that the file's rows are unchanged.
TEST_P(TableFailureTest, PassesTheQueryMessageOn)
{
    Table table(db(), "resource_version", versionFields);
    table.open();
    ASSERT_EQ(table.recordCount(), 2u);
    EXPECT_EQ(messageOf([&] { GetParam().call(table); }), GetParam().message);
    EXPECT_EQ(table.recordCount(), GetParam().rowsHeldAfter);
    EXPECT_EQ(versions(), (Rows{"1|res/O'Neil.swf|v1", "2|res/b.swf|v2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableFailureTest,
    ::testing::Values(FailureCase{"UnknownColumnInCondition", [](Table& t) { t.open("size = 1"); },
                                  "RecordSet::query: no such column: size", 0},
                      FailureCase{"IncompleteCondition", [](Table& t) { t.open("name ="); },
                                  "RecordSet::query: incomplete input", 0},
                      FailureCase{"DuplicateKeyOnInsert", [](Table& t) { t.insertRecord(t.recordAt(0)); },
                                  "RecordSet::query: UNIQUE constraint failed: resource_version._ID", 2},
                      FailureCase{"NullIntoNotNullColumn",
                                  [](Table& t) {
                                      // Only name is set, so version goes in as null and breaks
                                      // its not null constraint.
                                      Record record(t.fields());
                                      record.setText("name", "a");
                                      t.insertRecord(&record);
                                  },
                                  "RecordSet::query: NOT NULL constraint failed: resource_version.version", 2},
                      FailureCase{"NullIntoNotNullOnUpdate",
                                  [](Table& t) {
                                      // Resizing to 0 and back to 3 leaves the fetched row with
                                      // null values, and _ID is set back to 2, so the update
                                      // reaches the existing row with a null name.
                                      Record* row = t.recordAt(1);
                                      row->resizeValues(0);
                                      row->resizeValues(3);
                                      row->setText("_ID", "2");
                                      t.updateRecord(row);
                                  },
                                  "RecordSet::query: NOT NULL constraint failed: resource_version.name", 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(TableTest, MissingTableThrowsOnOpen)
{
    // The failed open leaves no rows held.
    Table table(db(), "missing", versionFields);
    EXPECT_EQ(messageOf([&] { table.open(); }), "RecordSet::query: no such table: missing");
    EXPECT_EQ(table.recordCount(), 0u);
}

TEST_F(TableTest, RecordSetKeepsResultCodeAndErrorText)
{
    sql::RecordSet set(db(), versionFields);
    // Before any query, the result code is SQLITE_ERROR rather than SQLITE_OK.
    EXPECT_EQ(set.resultCode(), SQLITE_ERROR);

    EXPECT_TRUE(set.query("select * from resource_version"));
    EXPECT_EQ(set.resultCode(), SQLITE_OK);
    EXPECT_EQ(set.count(), 2u);

    EXPECT_EQ(messageOf([&] { set.query("select * from missing"); }), "RecordSet::query: no such table: missing");
    EXPECT_EQ(set.resultCode(), SQLITE_ERROR);
    EXPECT_EQ(set.errorMessage(), "no such table: missing");
    EXPECT_EQ(set.count(), 0u);

    // A constraint failure keeps its own code, SQLITE_CONSTRAINT, unlike the SQLITE_ERROR of the
    // missing table.
    EXPECT_EQ(messageOf([&] { set.query("insert into resource_version values (1, 'a', 'b')"); }),
              "RecordSet::query: UNIQUE constraint failed: resource_version._ID");
    EXPECT_EQ(set.resultCode(), SQLITE_CONSTRAINT);

    // A success clears the error text of the failure before it.
    EXPECT_TRUE(set.query("select * from resource_version where _ID = 2"));
    EXPECT_EQ(set.errorMessage(), "");
    ASSERT_EQ(set.count(), 1u);
    EXPECT_EQ(set.recordAt(0)->valueByName("name")->text(), "res/b.swf");
}

TEST_F(TableTest, FailureAfterSomeRowsKeepsNone)
{
    // abs() overflows on the second row, after the first row has reached the record set.
    sql::RecordSet set(db(), versionFields);
    // For _ID 1 the argument is -9223372036854775807, which abs can handle. For _ID 2 it is
    // -9223372036854775808, the smallest 64-bit integer, whose absolute value does not fit. The
    // query fails partway through, and the row already read is dropped.
    const std::string message =
        messageOf([&] { set.query("select _ID, name, abs(-9223372036854775806 - _ID) from resource_version"); });
    EXPECT_EQ(message, "RecordSet::query: integer overflow");
    EXPECT_EQ(set.count(), 0u);
}
