#include <chrono>
#include <fcntl.h>
#include <linux/capability.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessCapture.h"
#include "SqliteTestFile.h"
#include "TempDir.h"
#include "config/ConfigFields.h"
#include "general.h"

using generaltest::SqliteTestFile;
using generaltest::StderrCapture;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

constexpr const char* kDb = "cfgdata.s3db";
constexpr const char* kVersionRow = "key='info_app_version'";

// Every test runs in a fresh working folder holding a config database with these rows.
class FieldAccessTest : public testing::Test
{
protected:
    void makeStandardDatabase()
    {
        generaltest::makeConfigDatabase(m_dir.file(kDb), {{"log_resdetail_open", 1, ""},
                                                          {"info_app_version", 0, "1.0.0"},
                                                          {"url_mini", 0, "http://127.0.0.1:8480/mini.html"}});
    }

    static std::string readText(const char* condition, const char* field = "value_s", const char* table = "config")
    {
        return general::getSQLiteFieldStr(kDb, table, configFields, field, condition);
    }
    static int readInt(const char* condition, const char* field = "value_i", const char* table = "config")
    {
        return general::getSQLiteFieldInt(kDb, table, configFields, field, condition);
    }
    static bool writeText(const char* condition, const char* value, const char* field = "value_s",
                          const char* table = "config")
    {
        return general::setSQLiteFieldStr(kDb, table, configFields, field, condition, value);
    }

    // The whole table as the test's own connection sees it.
    std::vector<std::string> configRows()
    {
        SqliteTestFile db(m_dir.file(kDb));
        return db.rows("SELECT _ID, key, value_i, value_s FROM config ORDER BY _ID");
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedWorkingDir m_workingDir{m_dir.path()};
};

TEST_F(FieldAccessTest, ReadsTheNamedFieldOfTheMatchingRow)
{
    makeStandardDatabase();
    StderrCapture err;
    EXPECT_EQ(readText(kVersionRow), "1.0.0");
    EXPECT_EQ(readText("key='url_mini'"), "http://127.0.0.1:8480/mini.html");
    EXPECT_EQ(readInt("key='log_resdetail_open'"), 1);
    EXPECT_EQ(readInt(kVersionRow), 0);
    EXPECT_EQ(readInt(kVersionRow, "_ID"), 2);
    EXPECT_THAT(err.text(), IsEmpty());
}

TEST_F(FieldAccessTest, WriteChangesOnlyTheMatchingRow)
{
    makeStandardDatabase();
    std::vector<std::string> expected = configRows();
    expected[1] = "2|info_app_version|0|1.2.10";

    EXPECT_TRUE(writeText(kVersionRow, "1.2.10"));
    EXPECT_EQ(readText(kVersionRow), "1.2.10");
    EXPECT_EQ(configRows(), expected);
    // Storing the value the row already holds still counts as a success.
    EXPECT_TRUE(writeText(kVersionRow, "1.2.10"));
}

struct ValueCase
{
    const char* name;
    std::string value;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueRoundTripTest : public FieldAccessTest, public testing::WithParamInterface<ValueCase>
{
};

// Values reach the database as bound parameters, so every text comes back byte for byte and none of
// them can change the statement.
TEST_P(ValueRoundTripTest, StoredTextReadsBackUnchanged)
{
    makeStandardDatabase();
    const std::string& value = GetParam().value;
    ASSERT_TRUE(writeText(kVersionRow, value.c_str()));

    EXPECT_EQ(readText(kVersionRow), value);
    SqliteTestFile db(m_dir.file(kDb));
    EXPECT_EQ(db.rows("SELECT count(*) FROM config"), std::vector<std::string>{"3"});
    EXPECT_EQ(db.rows("SELECT value_s FROM config WHERE key = 'url_mini'"),
              std::vector<std::string>{"http://127.0.0.1:8480/mini.html"});
}

INSTANTIATE_TEST_SUITE_P(Values, ValueRoundTripTest,
                         testing::Values(ValueCase{"Version", "1.2.10"}, ValueCase{"SingleQuotes", "it's 'quoted'"},
                                         ValueCase{"SqlInjection", "'); drop table config; --"},
                                         ValueCase{"DoubleQuotesAndFormats", "\"%s %d {}\" ?1 :name"},
                                         ValueCase{"Utf8", "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x9C\x93"},
                                         ValueCase{"ControlAndHighBytes", "a\tb\nc\x01\x7f\xff"},
                                         ValueCase{"Empty", ""}, ValueCase{"Long", std::string(100000, 'v')}),
                         [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// How the working folder looks before the access: the nothing-stored states of an installation.
enum class Setup
{
    NoFile,
    EmptyFile,
    NoTable,
    NoRow,
};

struct MissingCase
{
    const char* name;
    Setup setup;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MissingPieceTest : public FieldAccessTest, public testing::WithParamInterface<MissingCase>
{
protected:
    void SetUp() override
    {
        switch (GetParam().setup) {
        case Setup::NoFile:
            break;
        case Setup::EmptyFile:
            testsupport::writeFile(m_dir.file(kDb), "");
            break;
        case Setup::NoTable: {
            SqliteTestFile db(m_dir.file(kDb));
            db.exec("CREATE TABLE resource_version (_ID INTEGER PRIMARY KEY, name TEXT, version TEXT)");
            break;
        }
        case Setup::NoRow:
            makeStandardDatabase();
            break;
        }
    }

    std::string fileContent()
    {
        return testsupport::fileExists(m_dir.file(kDb)) ? testsupport::readFile(m_dir.file(kDb)) : "(none)";
    }
};

TEST_P(MissingPieceTest, ReadsGiveNothingSilentlyAndWritesChangeNothing)
{
    const char* condition = "key='url_game'";
    const std::string before = fileContent();
    {
        StderrCapture err;
        EXPECT_EQ(readText(condition), "");
        EXPECT_EQ(readInt(condition), 0);
        EXPECT_THAT(err.text(), IsEmpty());
    }
    {
        StderrCapture err;
        EXPECT_FALSE(writeText(condition, "http://127.0.0.1:8480/game.html"));
        EXPECT_THAT(err.text(), HasSubstr("cannot write"));
    }
    // Neither the reads nor the write made a file, a table or a row.
    EXPECT_EQ(fileContent(), before);
}

INSTANTIATE_TEST_SUITE_P(States, MissingPieceTest,
                         testing::Values(MissingCase{"NoFile", Setup::NoFile},
                                         MissingCase{"EmptyFile", Setup::EmptyFile},
                                         MissingCase{"NoTable", Setup::NoTable}, MissingCase{"NoRow", Setup::NoRow}),
                         [](const testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

struct RejectedCase
{
    const char* name;
    const char* table;
    const char* field;
    const char* condition;
    const char* reason; // in the error line
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RejectedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RejectedAccessTest : public FieldAccessTest, public testing::WithParamInterface<RejectedCase>
{
};

// Names that are not the table's or not plain, and conditions that are missing or carry a second
// statement, are refused before anything runs: the fallback results, a line on standard error, and
// the database as it was.
TEST_P(RejectedAccessTest, GivesFallbackWithALineAndLeavesTheDatabaseAlone)
{
    makeStandardDatabase();
    const std::vector<std::string> before = configRows();
    const RejectedCase& c = GetParam();

    StderrCapture err;
    EXPECT_EQ(readText(c.condition, c.field, c.table), "");
    EXPECT_EQ(readInt(c.condition, c.field, c.table), 0);
    EXPECT_FALSE(writeText(c.condition, "x", c.field, c.table));
    const std::string lines = err.text();

    EXPECT_THAT(lines, HasSubstr(c.reason));
    EXPECT_THAT(lines, HasSubstr("cannot read"));
    EXPECT_THAT(lines, HasSubstr("cannot write"));
    EXPECT_EQ(configRows(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedAccessTest,
    testing::Values(
        RejectedCase{"FieldNotInDefinition", "config", "value_x", kVersionRow, "value_x"},
        RejectedCase{"FieldCarryingSql", "config", "value_s FROM config; --", kVersionRow, "not in the definition"},
        RejectedCase{"TableCarryingSql", "config; DROP TABLE config", "value_s", kVersionRow, "not a plain identifier"},
        RejectedCase{"QuotedTable", "\"config\"", "value_s", kVersionRow, "not a plain identifier"},
        RejectedCase{"EmptyTable", "", "value_s", kVersionRow, "not a plain identifier"},
        RejectedCase{"SecondStatementInCondition", "config", "value_s", "key='x'); DROP TABLE config; --",
                     "more than one statement"},
        RejectedCase{"NoCondition", "config", "value_s", nullptr, "no condition"},
        RejectedCase{"BlankCondition", "config", "value_s", "  ", "no condition"},
        RejectedCase{"ConditionOnMissingColumn", "config", "value_i", "no_such_column = 1", "no such column"}),
    [](const testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

TEST_F(FieldAccessTest, CorruptFileReadsAsNothingAndSaysSo)
{
    std::mt19937 random(7);
    std::string junk(8192, '\0');
    for (char& c : junk) {
        c = static_cast<char>(random());
    }
    testsupport::writeFile(m_dir.file(kDb), junk);

    StderrCapture err;
    EXPECT_EQ(readText(kVersionRow), "");
    EXPECT_EQ(readInt(kVersionRow), 0);
    EXPECT_FALSE(writeText(kVersionRow, "1.2.10"));
    const std::string lines = err.text();

    EXPECT_THAT(lines, HasSubstr("cannot read value_s of table config in cfgdata.s3db: file is not a database"));
    EXPECT_THAT(lines, HasSubstr("cannot write value_s of table config in cfgdata.s3db: file is not a database"));
    EXPECT_EQ(testsupport::readFile(m_dir.file(kDb)), junk);
}

TEST_F(FieldAccessTest, LockHeldPastTheBusyTimeoutGivesFallbackWithALine)
{
    makeStandardDatabase();
    SqliteTestFile holder(m_dir.file(kDb));
    holder.exec("BEGIN EXCLUSIVE");

    StderrCapture err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readText(kVersionRow), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(writeText(kVersionRow, "1.2.10"));
    const std::string lines = err.text();

    // The call waits for the lock (three seconds) before it gives up, and it does give up: the upper
    // bound is a hang guard far beyond that wait, which load cannot reach.
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(60));
    EXPECT_THAT(lines, HasSubstr("cannot read value_s of table config in cfgdata.s3db: database is locked"));
    EXPECT_THAT(lines, HasSubstr("cannot write value_s of table config in cfgdata.s3db: database is locked"));

    holder.exec("ROLLBACK");
    EXPECT_EQ(readText(kVersionRow), "1.0.0");
}

TEST_F(FieldAccessTest, LockReleasedWithinTheBusyTimeoutIsWaitedFor)
{
    makeStandardDatabase();
    SqliteTestFile holder(m_dir.file(kDb));
    holder.exec("BEGIN EXCLUSIVE; UPDATE config SET value_s = '2.0.0' WHERE key = 'info_app_version'");

    // Another program's short write: it holds the lock for a moment that is well inside the timeout.
    std::thread writer([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.exec("COMMIT");
    });
    StderrCapture err;
    EXPECT_EQ(readText(kVersionRow), "2.0.0");
    writer.join();
    EXPECT_THAT(err.text(), IsEmpty());
}

// Takes away the power of root to write files it has no write permission for, so that a read-only
// file is read-only for this process too. False when that cannot be done here.
bool obeyFilePermissions(const std::string& path)
{
    if (::geteuid() == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        if (::syscall(SYS_capset, &header, data) != 0) {
            return false;
        }
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return true;
}

TEST_F(FieldAccessTest, ReadOnlyFileRefusesTheWriteWithALine)
{
    makeStandardDatabase();
    const std::vector<std::string> before = configRows();
    ASSERT_EQ(::chmod(m_dir.file(kDb).c_str(), 0444), 0);

    constexpr int kCannotMakeReadOnly = 77;
    const generaltest::ChildResult child = generaltest::runForked([this] {
        if (!obeyFilePermissions(m_dir.file(kDb))) {
            return kCannotMakeReadOnly;
        }
        const bool written = writeText(kVersionRow, "1.2.10");
        const bool readable = readText(kVersionRow) == "1.0.0";
        return !written && readable ? 0 : 1;
    });
    if (child.status == kCannotMakeReadOnly) {
        GTEST_SKIP() << "this process can write files without write permission";
    }

    EXPECT_EQ(child.status, 0);
    EXPECT_THAT(child.err, HasSubstr("cannot write value_s of table config in cfgdata.s3db: the database file is "
                                     "read-only"));
    EXPECT_EQ(configRows(), before);
}

} // namespace
