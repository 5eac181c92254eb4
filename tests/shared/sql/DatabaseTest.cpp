/*
 * Checks sql::Database's open and close cycle against real files in temporary folders. A new
 * object is closed, and open creates the file, with a bare name resolved against the working
 * folder. A second open without close moves to another file. A failed open throws sql::Exception
 * carrying SQLite's message and leaves the object closed but able to open again. Tables are set up
 * with rawExec and read back through sql::Table, so the checks see what the connection really
 * holds.
 */
#include "sql/Database.h"

#include <string>

#include <gtest/gtest.h>

#include "SqlTestSupport.h"
#include "TempDir.h"
#include "sql/Table.h"

using sqltest::messageOf;

namespace {

// A Key entry, one text column and the End marker, which is all the Table checks below need to
// read rows or to see a query fail.
sql::Field itemFields[] = {
    sql::Field(sql::FieldRole::Key),
    sql::Field("name", sql::FieldType::Text),
    sql::Field(sql::FieldRole::End),
};

} // namespace

TEST(DatabaseTest, NewDatabaseIsClosed)
{
    sql::Database database;
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.handle(), nullptr);
    EXPECT_EQ(database.errorMessage(), "");
}

TEST(DatabaseTest, OpenCreatesTheFileInTheWorkingFolder)
{
    testsupport::TempDir dir;
    // Moves the process into the temporary folder, so the bare file name below is created inside
    // it and removed with it.
    testsupport::ScopedWorkingDir cwd(dir.path());
    sql::Database database;

    EXPECT_TRUE(database.open("resdata.s3db"));
    EXPECT_TRUE(database.isOpen());
    EXPECT_NE(database.handle(), nullptr);
    EXPECT_TRUE(testsupport::fileExists(dir.file("resdata.s3db")));

    // A missing table is not created: reading it fails.
    sql::Table table(database.handle(), "resource_version", itemFields);
    // The fresh file is empty, so reading the table fails and SQLite's message arrives behind the
    // RecordSet::query prefix.
    EXPECT_EQ(messageOf([&] { table.open(); }), "RecordSet::query: no such table: resource_version");

    database.close();
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.handle(), nullptr);
}

TEST(DatabaseTest, OpenOnAnOpenDatabaseSwitchesFiles)
{
    testsupport::TempDir dir;
    sql::Database database;
    database.open(dir.file("first.s3db"));
    sqltest::rawExec(database.handle(), "create table items (_ID integer primary key, name text);"
                                        "insert into items (name) values ('first')");

    // No close comes in between: this open must leave first.s3db and point the handle at the new,
    // empty file.
    EXPECT_TRUE(database.open(dir.file("second.s3db")));
    EXPECT_TRUE(database.isOpen());
    sql::Table items(database.handle(), "items", itemFields);
    EXPECT_EQ(messageOf([&] { items.open(); }), "RecordSet::query: no such table: items");

    // Opening the first file again shows that the row written before the switch is still there.
    database.open(dir.file("first.s3db"));
    sql::Table again(database.handle(), "items", itemFields);
    again.open();
    ASSERT_EQ(again.recordCount(), 1u);
    EXPECT_EQ(again.recordAt(0)->valueByName("name")->text(), "first");
}

struct OpenFailureCase
{
    const char* name;
    // Builds the failing path from each run's own temporary folder.
    std::string (*fileName)(const testsupport::TempDir&);
};

class DatabaseOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase>
{
};

TEST_P(DatabaseOpenFailureTest, ThrowsAndStaysClosed)
{
    testsupport::TempDir dir;
    sql::Database database;
    const std::string fileName = GetParam().fileName(dir);

    EXPECT_EQ(messageOf([&] { database.open(fileName); }), "Database::open: unable to open database file");
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.errorMessage(), "unable to open database file");

    // The same object opens a good file afterwards; the handle of the failed open is released on the way.
    EXPECT_TRUE(database.open(dir.file("good.s3db")));
    EXPECT_TRUE(database.isOpen());
    EXPECT_EQ(database.errorMessage(), "");

    // A failure after a success leaves the database closed too.
    EXPECT_EQ(messageOf([&] { database.open(fileName); }), "Database::open: unable to open database file");
    EXPECT_FALSE(database.isOpen());
    database.close();
    EXPECT_EQ(database.errorMessage(), "");
    EXPECT_EQ(database.handle(), nullptr);
}

// One case names a folder and the other names a file inside a folder that does not exist, so
// SQLite cannot open either; the last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseOpenFailureTest,
    ::testing::Values(OpenFailureCase{"Directory", [](const testsupport::TempDir& d) { return d.path(); }},
                      OpenFailureCase{"MissingFolder",
                                      [](const testsupport::TempDir& d) { return d.file("absent/resdata.s3db"); }}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.name); });

TEST(DatabaseTest, FailedOpenIsReleasedByDestruction)
{
    // Run under the address sanitizer, a handle kept from the failed open shows as a leak here.
    testsupport::TempDir dir;
    sql::Database database;
    EXPECT_EQ(messageOf([&] { database.open(dir.path()); }), "Database::open: unable to open database file");
}
