/*
 * Creates a database file by filling a staging file beside it in one transaction and renaming that
 * over the target. execute is the one-statement helper used both for the BEGIN and COMMIT steps
 * and by the fillers. Each step reports its reason through error, and the first failure stops the
 * chain.
 */
#include "DatabaseFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <sqlite3.h>

#include "SqliteStatement.h"

namespace zdb {

namespace {

bool pathExists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link at the path, even a dangling one, counts as
    // existing.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Removes path when it is there; false, with the reason, when it is there and stays.
bool removeIfPresent(const std::string& path, std::string& error)
{
    // A file that is already absent (ENOENT) counts as success, so cleanup can be repeated without
    // failing.
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    error = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
}

bool removeJournals(const std::string& file, std::string& error)
{
    // The first suffix whose file cannot be removed stops the loop, and its reason is left in
    // error.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (!removeIfPresent(file + suffix, error)) {
            return false;
        }
    }
    return true;
}

bool buildFile(const std::string& path, const DatabaseFile::Filler& fill, std::string& error)
{
    general::SqliteConnection db(path, general::SqliteConnection::Mode::Create, kBusyTimeoutMs);
    if (!db.isOpen()) {
        error = "cannot create " + path + ": " + db.errorMessage();
        return false;
    }
    // && stops at the first failed step; on a failed fill the open transaction is not rolled back
    // here, since create discards the whole staging file instead.
    return DatabaseFile::execute(db, "BEGIN", error) && fill(db, error) && DatabaseFile::execute(db, "COMMIT", error);
}

bool moveInto(const std::string& staging, const std::string& file, std::string& error)
{
    if (std::rename(staging.c_str(), file.c_str()) != 0) {
        error = "cannot move " + staging + " to " + file + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool DatabaseFile::create(const std::string& file, bool replace, const Filler& fill, std::string& error)
{
    if (!replace && pathExists(file)) {
        error = file + " exists; use --force to replace it";
        return false;
    }
    // A FILE.new and its journals left by an interrupted earlier run are removed first, so the
    // build starts from a fresh file.
    const std::string staging = file + ".new";
    if (!removeIfPresent(staging, error) || !removeJournals(staging, error)) {
        return false;
    }
    // The old FILE's journals are removed only once the staging file is complete, just before the
    // rename, so a failed build leaves them untouched.
    const bool done = buildFile(staging, fill, error) && removeJournals(file, error) && moveInto(staging, file, error);
    if (!done) {
        // Cleanup errors go to a throwaway string so that error keeps the reason of the step that
        // actually failed.
        std::string ignored;
        removeIfPresent(staging, ignored);
        removeJournals(staging, ignored);
    }
    return done;
}

bool DatabaseFile::execute(general::SqliteConnection& db, const std::string& text, std::string& error)
{
    general::SqliteStatement statement(db.handle(), text);
    // Only SQLITE_DONE counts as success, so a statement that returns a row is reported as a
    // failure.
    if (!statement.isPrepared() || statement.step() != SQLITE_DONE) {
        error = statement.errorMessage();
        return false;
    }
    return true;
}

} // namespace zdb
