// fault_sqlite_locker FILE: takes an exclusive lock on the SQLite database FILE, writes "locked" on
// standard output, and holds the lock until its standard input is closed (or the process is killed).
// Other connections meanwhile get "database is locked" for reads and writes alike.

#include <cstdio>
#include <unistd.h>

#include <sqlite3.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fault_sqlite_locker FILE\n");
        return 2;
    }
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(argv[1], &pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(pDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock %s: %s\n", argv[1], sqlite3_errmsg(pDb));
        sqlite3_close(pDb);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    sqlite3_exec(pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(pDb);
    return 0;
}
