/*
 * Tests the zanthora-db command-line tool end to end. Each test runs the staged binary as a child
 * process in a fresh temporary folder, then checks its exit status, both output streams and the
 * SQLite files it leaves there. Values are read back two ways: through a separate SqliteTestFile
 * connection, and through libgeneral's getters with the config field definitions, as the other
 * programs read them. Parameterised suites cover texts that must round-trip byte for byte, and
 * failing invocations that must say why and leave the folder as it was.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessCapture.h"
#include "SqliteTestFile.h"
#include "TempDir.h"
#include "config/ConfigFields.h"
#include "general.h"

using generaltest::ChildResult;
using generaltest::SqliteTestFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// A relative name. The tool runs in the test folder and programReads* switch into it, so both
// resolve it to the same file.
constexpr const char* kDb = "cfgdata.s3db";

// Each test has its own installation folder and runs the built tool in it as a child process.
class ZanthoraDbTest : public testing::Test
{
protected:
    // args is taken by value so the staged binary's path can be put in front as argv[0] without
    // touching the caller's list.
    ChildResult tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), testsupport::stageDir() + "/zanthora-db");
        return generaltest::runProgram(args, m_dir.path());
    }

    // Reads a key the way the programs do: through libgeneral with the config table's definition.
    std::string programReadsText(const std::string& key)
    {
        // The getters take the relative kDb, so the working folder is switched to the test folder
        // for this call and restored when inFolder goes.
        testsupport::ScopedWorkingDir inFolder(m_dir.path());
        // Reads value_s of the row whose key matches, using configFields, the same column
        // definitions the programs pass.
        return general::getSQLiteFieldStr(kDb, "config", configFields, "value_s", ("key='" + key + "'").c_str());
    }
    int programReadsInt(const std::string& key)
    {
        testsupport::ScopedWorkingDir inFolder(m_dir.path());
        return general::getSQLiteFieldInt(kDb, "config", configFields, "value_i", ("key='" + key + "'").c_str());
    }

    std::vector<std::string> columns(const std::string& file, const std::string& table)
    {
        SqliteTestFile db(m_dir.file(file));
        // Each row reads name|type|notnull|pk, so "_ID|INTEGER|0|1" is a nullable INTEGER that is
        // the primary key. notnull is quoted in the SQL because NOTNULL is an SQLite keyword.
        return db.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + table + "')");
    }

    testsupport::TempDir m_dir;
};

TEST_F(ZanthoraDbTest, InitConfigMakesEveryKeyWithTheDemoDefaults)
{
    // With only the file name given, the tool writes the demo defaults that are checked below.
    const ChildResult run = tool({"init-config", kDb});
    ASSERT_EQ(run.status, 0) << run.err;
    // A clean run writes nothing to standard error.
    EXPECT_THAT(run.err, IsEmpty());

    // Every column but _ID is NOT NULL, and _ID alone is the primary key.
    EXPECT_THAT(columns(kDb, "config"),
                ElementsAre("_ID|INTEGER|0|1", "key|TEXT|1|0", "value_i|INTEGER|1|0", "value_s|TEXT|1|0"));
    EXPECT_EQ(programReadsInt("log_resdetail_open"), 0);
    EXPECT_EQ(programReadsText("info_app_version"), "1.0.0");
    EXPECT_EQ(programReadsText("info_op_platform"), "demo");
    EXPECT_EQ(programReadsText("url_api"), "http://127.0.0.1:8480/api");
    EXPECT_EQ(programReadsText("url_mini"), "http://127.0.0.1:8480/mini.html");
    EXPECT_EQ(programReadsText("url_game"), "http://127.0.0.1:8480/game.html");
    EXPECT_EQ(programReadsText("url_charge"), "http://127.0.0.1:8480/charge.html");
    EXPECT_EQ(programReadsText("url_call"), "http://127.0.0.1:8480/call.html");
    EXPECT_EQ(programReadsText("url_forum"), "http://127.0.0.1:8480/forum.html");
    EXPECT_EQ(programReadsText("door_origins"), "");

    SqliteTestFile db(m_dir.file(kDb));
    // Eleven rows, one per key. info_update_key is among them with an empty text.
    EXPECT_EQ(db.rows("SELECT count(*) FROM config"), std::vector<std::string>{"11"});
    EXPECT_EQ(programReadsText("info_update_key"), "");
    // One row per key: the programs read the first match, a second row would be a trap.
    EXPECT_NE(db.tryExec("INSERT INTO config (key) VALUES ('url_api')"), 0);
}

TEST_F(ZanthoraDbTest, InitConfigTakesTheSiteAndVersionGiven)
{
    // The site ends in a slash, and each page name is appended to it once, so ".../zq/" gives
    // ".../zq/api".
    const ChildResult run =
        tool({"init-config", kDb, "--site", "https://games.example.org/zq/", "--version", "1.2.10"});
    ASSERT_EQ(run.status, 0) << run.err;

    EXPECT_EQ(programReadsText("url_api"), "https://games.example.org/zq/api");
    EXPECT_EQ(programReadsText("url_forum"), "https://games.example.org/zq/forum.html");
    EXPECT_EQ(programReadsText("info_app_version"), "1.2.10");
}

TEST_F(ZanthoraDbTest, AnExistingFileIsReplacedOnlyWithForce)
{
    // The file need not be a database: the tool refuses only because the file exists.
    testsupport::writeFile(m_dir.file(kDb), "keep me");
    const ChildResult refused = tool({"init-config", kDb});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("--force"));
    EXPECT_EQ(testsupport::readFile(m_dir.file(kDb)), "keep me");

    // A journal left by the old file would be played back into the new one; it must go.
    testsupport::writeFile(m_dir.file(std::string(kDb) + "-journal"), "stale journal");
    // Giving a new version shows that the rebuilt file replaced the old one.
    const ChildResult forced = tool({"init-config", kDb, "--force", "--version", "2.0.0"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(programReadsText("info_app_version"), "2.0.0");
    // Neither the old journal nor a leftover .new file may remain in the folder.
    EXPECT_FALSE(testsupport::fileExists(m_dir.file(std::string(kDb) + "-journal")));
    EXPECT_FALSE(testsupport::fileExists(m_dir.file(std::string(kDb) + ".new")));
}

TEST_F(ZanthoraDbTest, InitResdataMakesTheEmptyVersionTable)
{
    const ChildResult run = tool({"init-resdata", "resdata.s3db"});
    ASSERT_EQ(run.status, 0) << run.err;

    EXPECT_THAT(columns("resdata.s3db", "resource_version"),
                ElementsAre("_ID|INTEGER|0|1", "name|TEXT|1|0", "version|TEXT|1|0"));
    SqliteTestFile db(m_dir.file("resdata.s3db"));
    // The new table is empty, and the first insert below gets _ID 1.
    EXPECT_THAT(db.rows("SELECT * FROM resource_version"), IsEmpty());
    db.exec("INSERT INTO resource_version (name, version) VALUES ('res/ui/main.swf', 'abc')");
    EXPECT_THAT(db.rows("SELECT _ID, name, version FROM resource_version"), ElementsAre("1|res/ui/main.swf|abc"));

    // A second init-resdata on the now existing file fails with status 1.
    EXPECT_EQ(tool({"init-resdata", "resdata.s3db"}).status, 1);
}

struct TextCase
{
    // Used as the test name suffix and as the printed form of the case.
    const char* name;
    std::string value;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the fixture's tool and readers with a TextCase parameter.
class ZanthoraDbTextTest : public ZanthoraDbTest, public testing::WithParamInterface<TextCase>
{
};

TEST_P(ZanthoraDbTextTest, SetStoresTheTextThatGetAndTheProgramsRead)
{
    // A config file must exist before set can store into it.
    ASSERT_EQ(tool({"init-config", kDb}).status, 0);
    const std::string& value = GetParam().value;

    const ChildResult set = tool({"set", kDb, "url_mini", value});
    ASSERT_EQ(set.status, 0) << set.err;
    const ChildResult get = tool({"get", kDb, "url_mini"});
    EXPECT_EQ(get.status, 0);
    // get prints the value and a newline, so the Empty case prints just "\n".
    EXPECT_EQ(get.out, value + "\n");
    // The same value reads back through libgeneral, so it was stored exactly as given.
    EXPECT_EQ(programReadsText("url_mini"), value);
    // Setting url_mini leaves the neighbouring url_game row untouched.
    EXPECT_EQ(programReadsText("url_game"), "http://127.0.0.1:8480/game.html");
}

// Cases are an address with quotes and an ampersand, text that looks like SQL, non-ASCII UTF-8
// bytes, and the empty string; each must come back byte for byte.
INSTANTIATE_TEST_SUITE_P(Values, ZanthoraDbTextTest,
                         testing::Values(TextCase{"Address", "http://10.0.0.5/mini.html?a=1&b='2'"},
                                         TextCase{"SqlInjection", "'); drop table config; --"},
                                         TextCase{"Utf8", "\xE4\xB8\xAD\xE6\x96\x87"}, TextCase{"Empty", ""}),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST_F(ZanthoraDbTest, SetIntTurnsTheDebugSwitchOnAndListShowsEveryRow)
{
    ASSERT_EQ(tool({"init-config", kDb}).status, 0);
    // set-int writes value_i, the column the programs read through getSQLiteFieldInt.
    ASSERT_EQ(tool({"set-int", kDb, "log_resdetail_open", "1"}).status, 0);
    EXPECT_EQ(programReadsInt("log_resdetail_open"), 1);
    EXPECT_EQ(tool({"get-int", kDb, "log_resdetail_open"}).out, "1\n");

    // A key that has no row yet gets one, after the others.
    ASSERT_EQ(tool({"set", kDb, "note", "added"}).status, 0);
    // A value in the form the tool accepts for info_update_key, unlike the two forms refused in
    // the failure cases.
    const std::string key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    ASSERT_EQ(tool({"set", kDb, "info_update_key", key}).status, 0);
    const ChildResult list = tool({"list", kDb});
    EXPECT_EQ(list.status, 0);
    // list prints key, value_i and value_s, separated by tabs, one row per line in table order.
    // Updated keys keep their place, and the new note row comes last.
    EXPECT_EQ(list.out, "log_resdetail_open\t1\t\n"
                        "info_app_version\t0\t1.0.0\n"
                        "info_op_platform\t0\tdemo\n"
                        "url_api\t0\thttp://127.0.0.1:8480/api\n"
                        "url_mini\t0\thttp://127.0.0.1:8480/mini.html\n"
                        "url_game\t0\thttp://127.0.0.1:8480/game.html\n"
                        "url_charge\t0\thttp://127.0.0.1:8480/charge.html\n"
                        "url_call\t0\thttp://127.0.0.1:8480/call.html\n"
                        "url_forum\t0\thttp://127.0.0.1:8480/forum.html\n"
                        "info_update_key\t0\t" +
                            key +
                            "\n"
                            "door_origins\t0\t\n"
                            "note\t0\tadded\n");
}

struct FailureCase
{
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message; // in standard error
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZanthoraDbFailureTest : public ZanthoraDbTest, public testing::WithParamInterface<FailureCase>
{
};

// Every failing command says why on standard error, exits with its code and leaves the folder as it
// was: a config database that never changed, and no file made where there was none.
TEST_P(ZanthoraDbFailureTest, SaysWhyAndChangesNothing)
{
    // Each case starts from a fresh config file and an empty other.s3db. The config file's bytes
    // then serve as the baseline.
    ASSERT_EQ(tool({"init-config", kDb}).status, 0);
    testsupport::writeFile(m_dir.file("other.s3db"), "");
    const std::string before = testsupport::readFile(m_dir.file(kDb));

    // The case's args hold no argv[0]; tool adds it.
    const ChildResult run = tool(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    // A failing command prints nothing to standard output.
    EXPECT_THAT(run.out, IsEmpty());
    // The config file must read back byte for byte as it was before the command.
    EXPECT_EQ(testsupport::readFile(m_dir.file(kDb)), before);
    // The init-config and set cases name missing.s3db, which a failing command must not have made.
    EXPECT_FALSE(testsupport::fileExists(m_dir.file("missing.s3db")));
}

// In these cases, argument errors exit with 2 and problems with the files or their contents exit
// with 1. Messages are matched as substrings, so some cases give only a prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZanthoraDbFailureTest,
    testing::Values(
        FailureCase{"NoCommand", {}, 2, "Usage: zanthora-db"},
        FailureCase{"UnknownCommand", {"drop", kDb}, 2, "unknown command: drop"},
        FailureCase{"MissingKey", {"get", kDb}, 2, "get takes 2 argument(s)"},
        FailureCase{"ExtraArgument", {"list", kDb, "more"}, 2, "list takes 1 argument(s)"},
        FailureCase{"SetIntNotANumber", {"set-int", kDb, "log_resdetail_open", "1x"}, 2, "not a 32-bit integer: 1x"},
        FailureCase{"SetIntTooLarge", {"set-int", kDb, "log_resdetail_open", "4294967296"}, 2, "not a 32-bit integer"},
        FailureCase{"VersionOfTwoParts",
                    {"init-config", "missing.s3db", "--version", "1.2"},
                    2,
                    "--version needs three numbers"},
        FailureCase{"SiteNotHttp",
                    {"init-config", "missing.s3db", "--site", "ftp://host"},
                    2,
                    "--site needs an http:// or https:// address"},
        FailureCase{"SiteWithoutHost", {"init-config", "missing.s3db", "--site", "http:///x"}, 2, "--site needs"},
        FailureCase{"OptionWithoutValue", {"init-config", "missing.s3db", "--site"}, 2, "--site needs a value"},
        FailureCase{
            "UnknownOption", {"init-resdata", "missing.s3db", "--site", "http://h"}, 2, "unknown option: --site"},
        FailureCase{"ExistingFile", {"init-config", kDb}, 1, "exists; use --force"},
        FailureCase{"UpdateKeyNotBase64", {"set", kDb, "info_update_key", "not a key"}, 2, "info_update_key takes"},
        FailureCase{"UpdateKeyOfWrongLength",
                    {"set", kDb, "info_update_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                    2,
                    "info_update_key takes"},
        FailureCase{"GetFromMissingFile", {"get", "missing.s3db", "url_api"}, 1, "no such file: missing.s3db"},
        FailureCase{"SetInMissingFile", {"set", "missing.s3db", "url_api", "x"}, 1, "no such file: missing.s3db"},
        FailureCase{"GetOfUnknownKey", {"get", kDb, "url_nowhere"}, 1, "no key url_nowhere in"},
        FailureCase{"ListWithoutConfigTable", {"list", "other.s3db"}, 1, "no such table: config"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// What the starter asks before it starts the launcher: can the configuration database be read at all?
TEST_F(ZanthoraDbTest, CheckTellsAReadableFileFromABrokenOneAndFromALockedOne)
{
    ASSERT_EQ(tool({"init-config", kDb}).status, 0);
    // check on a freshly made file succeeds with 0.
    EXPECT_EQ(tool({"check", kDb}).status, 0);

    // The whole file's bytes, half of which become the cut file below.
    const std::string whole = testsupport::readFile(m_dir.file(kDb));
    struct Broken
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // An empty file opens as an empty SQLite database, so its failure is the missing config table
    // rather than damage.
    const Broken broken[] = {
        {"not-a-database.s3db", std::string(4096, 'x'), "file is not a database"},
        // The first page of a real file with the rest cut off.
        {"cut.s3db", whole.substr(0, whole.size() / 2), "cannot be read: "},
        {"no-table.s3db", "", "no such table: config"},
    };
    for (const Broken& file : broken) {
        testsupport::writeFile(m_dir.file(file.name), file.bytes);
        const ChildResult run = tool({"check", file.name});
        EXPECT_EQ(run.status, 1) << file.name;
        EXPECT_THAT(run.err, HasSubstr(file.message)) << file.name;
        // check must leave a broken file's bytes as they were.
        EXPECT_EQ(testsupport::readFile(m_dir.file(file.name)), file.bytes) << file.name;
    }
    // A file that does not exist also fails with 1.
    EXPECT_EQ(tool({"check", "missing.s3db"}).status, 1);

    // A running program's write lock is no damage: the check says so apart (after its wait for the lock).
    SqliteTestFile holder(m_dir.file(kDb));
    // BEGIN EXCLUSIVE plus an update holds the write lock on this connection until the rollback.
    // check must report that with status 3, distinct from the 1 of a broken file.
    holder.exec("BEGIN EXCLUSIVE; UPDATE config SET value_s = value_s");
    const ChildResult locked = tool({"check", kDb});
    EXPECT_EQ(locked.status, 3);
    EXPECT_THAT(locked.err, HasSubstr("locked"));
    // Releases the lock before holder closes its connection at the end of the test.
    holder.exec("ROLLBACK");
}

TEST_F(ZanthoraDbTest, HelpPrintsTheUsage)
{
    const ChildResult run = tool({"help"});
    EXPECT_EQ(run.status, 0);
    // The usage text shows init-config's full form with all its options.
    EXPECT_THAT(run.out, HasSubstr("init-config FILE [--site BASE_URL] [--version X.Y.Z] [--force]"));
    EXPECT_THAT(run.err, IsEmpty());
}

} // namespace
