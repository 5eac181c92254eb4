#include "DatabaseCheck.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include "SqliteConnection.h"
#include "SqliteStatement.h"

namespace general {

namespace {

DatabaseCheck outcome(DatabaseCheck::State state, std::string reason)
{
    DatabaseCheck check;
    check.state = state;
    check.reason = std::move(reason);
    return check;
}

bool isBusy(int result)
{
    return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
}

} // namespace

DatabaseCheck checkDatabase(const std::string& file, const std::string& table, int busyTimeoutMs)
{
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) {
        return outcome(DatabaseCheck::State::Missing, "no such file");
    }
    SqliteConnection db(file, SqliteConnection::Mode::ReadOnly, busyTimeoutMs);
    if (!db.isOpen()) {
        return outcome(DatabaseCheck::State::Broken, db.errorMessage());
    }
    // The quick check reads every page; a damaged file answers with something other than one "ok". Even
    // preparing it reads the schema, which waits for the lock of a program writing the file.
    SqliteStatement quickCheck(db.handle(), "PRAGMA quick_check(1)");
    if (!quickCheck.isPrepared()) {
        return outcome(isBusy(sqlite3_errcode(db.handle())) ? DatabaseCheck::State::Busy : DatabaseCheck::State::Broken,
                       db.errorMessage());
    }
    int result = quickCheck.step();
    if (isBusy(result)) {
        return outcome(DatabaseCheck::State::Busy, quickCheck.errorMessage());
    }
    if (result != SQLITE_ROW) {
        return outcome(DatabaseCheck::State::Broken, quickCheck.errorMessage());
    }
    if (quickCheck.columnText(0) != "ok") {
        return outcome(DatabaseCheck::State::Broken, quickCheck.columnText(0));
    }
    // The table must be there and every row readable. Its name is the program's own literal, never input.
    SqliteStatement rows(db.handle(), "SELECT * FROM \"" + table + "\"");
    if (!rows.isPrepared()) {
        return outcome(DatabaseCheck::State::Broken, db.errorMessage());
    }
    do {
        result = rows.step();
    } while (result == SQLITE_ROW);
    if (isBusy(result)) {
        return outcome(DatabaseCheck::State::Busy, rows.errorMessage());
    }
    if (result != SQLITE_DONE) {
        return outcome(DatabaseCheck::State::Broken, rows.errorMessage());
    }
    return DatabaseCheck{};
}

} // namespace general
