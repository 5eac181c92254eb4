/*
 * Carries out each zanthora-db command against a SQLite file. run dispatches on the parsed action;
 * the init commands build a new file through DatabaseFile::create with a filler that lays down the
 * table, while get, set and list open an existing file with the shared busy timeout. Every failure
 * passes through fail, which writes one prefixed line to err and yields kExitFailed. check maps
 * the states of checkDatabase to exit codes and keeps a lock held elsewhere apart as kExitBusy.
 */
#include "DbCommands.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include "ConfigDefaults.h"
#include "DatabaseCheck.h"
#include "DatabaseFile.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"

namespace zdb {

namespace {

using general::SqliteConnection;
using general::SqliteStatement;

// The layouts the programs expect, in this column order.
constexpr const char* kCreateConfig = "CREATE TABLE config (_ID INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
                                      "value_i INTEGER NOT NULL DEFAULT 0, value_s TEXT NOT NULL DEFAULT '')";
constexpr const char* kCreateResourceVersion =
    "CREATE TABLE resource_version (_ID INTEGER PRIMARY KEY, name TEXT NOT NULL, version TEXT NOT NULL)";

// Runs inside the transaction that DatabaseFile::create opens, so a failure on any row leaves no
// file behind rather than a partial table.
bool fillConfig(SqliteConnection& db, const CommandLine& line, std::string& error)
{
    if (!DatabaseFile::execute(db, kCreateConfig, error)) {
        return false;
    }
    for (const ConfigRow& row : defaultConfigRows(line.siteBase, line.version)) {
        // A fresh statement for each row; because key is UNIQUE, a duplicate key among the
        // defaults makes the whole fill fail.
        SqliteStatement insert(db.handle(), "INSERT INTO config (key, value_i, value_s) VALUES (?1, ?2, ?3)");
        if (!insert.isPrepared() || !insert.bindText(1, row.key) || !insert.bindInt(2, row.valueInt) ||
            !insert.bindText(3, row.valueText) || insert.step() != SQLITE_DONE) {
            error = insert.errorMessage();
            return false;
        }
    }
    return true;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    // Unlike the lstat in DatabaseFile, stat follows links: a link to an existing file passes, and
    // a dangling one fails.
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

DbCommands::DbCommands(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

int DbCommands::run(const CommandLine& line)
{
    // Get and GetInt share one method, as do Set and SetInt; each method reads line.action again
    // to choose its column.
    switch (line.action) {
    case CommandLine::Action::Help:
        m_out << CommandLine::usage();
        return kExitOk;
    case CommandLine::Action::InitConfig:
        return initConfig(line);
    case CommandLine::Action::InitResdata:
        return initResdata(line);
    case CommandLine::Action::Get:
    case CommandLine::Action::GetInt:
        return get(line);
    case CommandLine::Action::Set:
    case CommandLine::Action::SetInt:
        return set(line);
    case CommandLine::Action::List:
        return list(line);
    case CommandLine::Action::Check:
        return check(line);
    }
    // Reached only for an action value outside the enumerators, because every case returns.
    return kExitUsage;
}

int DbCommands::initConfig(const CommandLine& line)
{
    std::string error;
    // line is captured by reference; create calls the filler before it returns, while line is
    // still alive.
    const auto fill = [&line](SqliteConnection& db, std::string& fillError) { return fillConfig(db, line, fillError); };
    if (!DatabaseFile::create(line.file, line.force, fill, error)) {
        return fail(error);
    }
    return kExitOk;
}

int DbCommands::initResdata(const CommandLine& line)
{
    std::string error;
    // resource_version starts empty: this filler only creates the table.
    const auto fill = [](SqliteConnection& db, std::string& fillError) {
        return DatabaseFile::execute(db, kCreateResourceVersion, fillError);
    };
    if (!DatabaseFile::create(line.file, line.force, fill, error)) {
        return fail(error);
    }
    return kExitOk;
}

int DbCommands::get(const CommandLine& line)
{
    // SQLite would report a missing file only as "unable to open"; the plain reason helps the operator.
    if (!fileExists(line.file)) {
        return fail("no such file: " + line.file);
    }
    SqliteConnection db(line.file, SqliteConnection::Mode::ReadOnly, kBusyTimeoutMs);
    // The column name is one of two fixed literals, so only the key reaches SQLite as a parameter.
    const char* column = line.action == CommandLine::Action::GetInt ? "value_i" : "value_s";
    SqliteStatement select(db.handle(), std::string("SELECT ") + column + " FROM config WHERE key = ?1");
    if (!db.isOpen() || !select.isPrepared() || !select.bindText(1, line.key)) {
        return fail(line.file + ": " + (db.isOpen() ? select.errorMessage() : db.errorMessage()));
    }
    const int result = select.step();
    // SQLITE_DONE on the first step means no row matched; since key is UNIQUE, at most one row can
    // match.
    if (result == SQLITE_DONE) {
        return fail("no key " + line.key + " in " + line.file);
    }
    if (result != SQLITE_ROW) {
        return fail(line.file + ": " + select.errorMessage());
    }
    if (line.action == CommandLine::Action::GetInt) {
        m_out << select.columnInt64(0) << '\n';
    } else {
        m_out << select.columnText(0) << '\n';
    }
    return kExitOk;
}

int DbCommands::set(const CommandLine& line)
{
    if (!fileExists(line.file)) {
        return fail("no such file: " + line.file);
    }
    SqliteConnection db(line.file, SqliteConnection::Mode::ReadWrite, kBusyTimeoutMs);
    if (!db.isOpen()) {
        return fail(line.file + ": " + db.errorMessage());
    }
    // Refused before the upsert is prepared, so the operator gets a plain reason instead of a
    // failed write.
    if (db.isReadOnly()) {
        return fail(line.file + ": the file is read-only");
    }
    const bool isInt = line.action == CommandLine::Action::SetInt;
    const std::string column = isInt ? "value_i" : "value_s";
    // A new key gets a row whose other value column takes its default (0 or ''); an existing key
    // changes only the chosen column. For example, set-int on a key whose value_s is "x" replaces
    // value_i and keeps "x".
    SqliteStatement upsert(db.handle(), "INSERT INTO config (key, " + column + ") VALUES (?1, ?2) " +
                                            "ON CONFLICT (key) DO UPDATE SET " + column + " = excluded." + column);
    const bool bound = upsert.isPrepared() && upsert.bindText(1, line.key) &&
                       (isInt ? upsert.bindInt(2, line.number) : upsert.bindText(2, line.value));
    if (!bound || upsert.step() != SQLITE_DONE) {
        return fail(line.file + ": " + upsert.errorMessage());
    }
    return kExitOk;
}

int DbCommands::list(const CommandLine& line)
{
    if (!fileExists(line.file)) {
        return fail("no such file: " + line.file);
    }
    SqliteConnection db(line.file, SqliteConnection::Mode::ReadOnly, kBusyTimeoutMs);
    // _ID grows as rows are inserted, so a file from init-config lists in the order of
    // defaultConfigRows, and keys later added by set come after them.
    SqliteStatement select(db.handle(), "SELECT key, value_i, value_s FROM config ORDER BY _ID");
    if (!db.isOpen() || !select.isPrepared()) {
        return fail(line.file + ": " + (db.isOpen() ? select.errorMessage() : db.errorMessage()));
    }
    int result = select.step();
    // Each row is printed as key, value_i and value_s separated by tabs; the loop ends on the
    // first step that does not return a row.
    for (; result == SQLITE_ROW; result = select.step()) {
        m_out << select.columnText(0) << '\t' << select.columnInt64(1) << '\t' << select.columnText(2) << '\n';
    }
    // An error partway through still fails the command after the rows already printed.
    if (result != SQLITE_DONE) {
        return fail(line.file + ": " + select.errorMessage());
    }
    return kExitOk;
}

int DbCommands::check(const CommandLine& line)
{
    const general::DatabaseCheck result = general::checkDatabase(line.file, "config", kBusyTimeoutMs);
    switch (result.state) {
    case general::DatabaseCheck::State::Readable:
        return kExitOk;
    // A lock held by another program is not a fault of the file, so it gets its own message and
    // kExitBusy instead of going through fail.
    case general::DatabaseCheck::State::Busy:
        m_err << "zanthora-db: " << line.file << " is locked by another program: " << result.reason << '\n';
        return kExitBusy;
    case general::DatabaseCheck::State::Missing:
        return fail("no such file: " + line.file);
    // Broken falls through to the general message after the switch, which also covers any other
    // state value.
    case general::DatabaseCheck::State::Broken:
        break;
    }
    return fail(line.file + " cannot be read: " + result.reason);
}

int DbCommands::fail(const std::string& message)
{
    // Every failing path returns through here, so all failures share the prefix and exit status 1.
    m_err << "zanthora-db: " << message << '\n';
    return kExitFailed;
}

} // namespace zdb
