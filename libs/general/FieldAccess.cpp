/*
 * Carries out single-field reads and the one text write on an SQLite file, each through a
 * connection opened for that call alone. Every access checks, in order, the query's names, the
 * file's presence, the opening and the table, and only then runs the query's own statement. The
 * table lookup in checkTable is the first statement on the connection, so a corrupt file or a held
 * lock surfaces there. Failures become one line through reportFailure, except a read's silent
 * absence of file, table or row.
 */
#include "FieldAccess.h"

#include <cerrno>
#include <sys/stat.h>
#include <utility>

#include <sqlite3.h>

#include "SqliteConnection.h"
#include "SqliteStatement.h"

namespace general {

namespace {

// The action word names the access in each reported line.
constexpr const char* kRead = "read";
constexpr const char* kWrite = "write";

} // namespace

FieldAccess::FieldAccess(std::string databaseFile, int busyTimeoutMs, Reporter report)
    : m_strDatabaseFile(std::move(databaseFile)), m_nBusyTimeoutMs(busyTimeoutMs), m_report(std::move(report))
{
}

int FieldAccess::readInt(const FieldQuery& query) const
{
    int value = 0;
    // take runs only on SQLITE_ROW, so value stays 0 when there is no row or the read fails.
    selectRow(query, [&value](const SqliteStatement& row) { value = row.columnInt(0); });
    return value;
}

std::string FieldAccess::readText(const FieldQuery& query) const
{
    std::string value;
    selectRow(query, [&value](const SqliteStatement& row) { value = row.columnText(0); });
    return value;
}

bool FieldAccess::selectRow(const FieldQuery& query, const std::function<void(const SqliteStatement&)>& take) const
{
    if (!query.isValid()) {
        reportFailure(kRead, query, query.error());
        return false;
    }
    // A missing file is silent on a read; a write reports it.
    if (!fileExists()) {
        return false;
    }
    SqliteConnection db(m_strDatabaseFile, SqliteConnection::Mode::ReadOnly, m_nBusyTimeoutMs);
    if (!db.isOpen()) {
        reportFailure(kRead, query, db.errorMessage());
        return false;
    }
    // A missing table ends a read silently; Unreadable was already reported by checkTable.
    if (checkTable(db, query, kRead) != TableState::Present) {
        return false;
    }
    SqliteStatement select(db.handle(), query.selectText());
    if (!select.isPrepared()) {
        reportFailure(kRead, query, select.errorMessage());
        return false;
    }
    // Only the first row is stepped, matching the LIMIT 1 of selectText.
    const int result = select.step();
    if (result == SQLITE_ROW) {
        take(select);
        return true;
    }
    // SQLITE_DONE means no row matched and is silent; any other result, such as a lock past the
    // timeout, is reported.
    if (result != SQLITE_DONE) {
        reportFailure(kRead, query, select.errorMessage());
    }
    return false;
}

bool FieldAccess::writeText(const FieldQuery& query, std::string_view value) const
{
    if (!query.isValid()) {
        reportFailure(kWrite, query, query.error());
        return false;
    }
    if (!fileExists()) {
        reportFailure(kWrite, query, "no such file");
        return false;
    }
    SqliteConnection db(m_strDatabaseFile, SqliteConnection::Mode::ReadWrite, m_nBusyTimeoutMs);
    if (!db.isOpen()) {
        reportFailure(kWrite, query, db.errorMessage());
        return false;
    }
    // Checked before the UPDATE so that the reported line names the read-only file as the cause.
    if (db.isReadOnly()) {
        reportFailure(kWrite, query, "the database file is read-only");
        return false;
    }
    const TableState table = checkTable(db, query, kWrite);
    // Unlike a read, a write reports a missing table; Unreadable was already reported and only
    // returns.
    if (table == TableState::Missing) {
        reportFailure(kWrite, query, "no such table");
    }
    if (table != TableState::Present) {
        return false;
    }
    SqliteStatement update(db.handle(), query.updateText());
    // The value is bound as parameter 1, the ?1 of updateText, and never becomes part of the SQL
    // text.
    if (!update.isPrepared() || !update.bindText(1, value)) {
        reportFailure(kWrite, query, update.errorMessage());
        return false;
    }
    if (update.step() != SQLITE_DONE) {
        reportFailure(kWrite, query, update.errorMessage());
        return false;
    }
    // An UPDATE whose condition matches nothing still ends with SQLITE_DONE, so only changes()
    // tells that case apart.
    if (db.changes() == 0) {
        reportFailure(kWrite, query, "no row matches the condition");
        return false;
    }
    return true;
}

FieldAccess::TableState FieldAccess::checkTable(const SqliteConnection& db, const FieldQuery& query,
                                                const char* action) const
{
    // The first statement on a connection also reads the file's header and schema, so a corrupt file
    // or a lock held by another connection shows up here.
    SqliteStatement lookup(db.handle(), FieldQuery::tableExistsText());
    if (!lookup.isPrepared() || !lookup.bindText(1, query.table())) {
        reportFailure(action, query, lookup.errorMessage());
        return TableState::Unreadable;
    }
    const int result = lookup.step();
    if (result == SQLITE_ROW) {
        return TableState::Present;
    }
    // No row from the lookup means no table or view of that name; any other result is an error.
    if (result == SQLITE_DONE) {
        return TableState::Missing;
    }
    reportFailure(action, query, lookup.errorMessage());
    return TableState::Unreadable;
}

bool FieldAccess::fileExists() const
{
    // Anything but a plain "not there" is left to the opening, which reports it.
    struct stat info;
    // Only ENOENT or ENOTDIR count as missing; a stat failing with EACCES, say, returns true so
    // that the opening reports it.
    return ::stat(m_strDatabaseFile.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

void FieldAccess::reportFailure(const char* action, const FieldQuery& query, const std::string& reason) const
{
    // For example "general: cannot write url of table settings in cfg.db: no row matches the
    // condition"; an invalid query leaves out the field and table part.
    std::string line = std::string("general: cannot ") + action + " ";
    if (query.isValid()) {
        line += query.field() + " of table " + query.table() + " ";
    }
    line += "in " + m_strDatabaseFile + ": " + reason;
    m_report(line);
}

} // namespace general
