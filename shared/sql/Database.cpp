#include "sql/Database.h"

#include <ctime>

#include <sqlite3.h>

#include "sql/Exception.h"

namespace sql {

Database::Database()
{
    tzset();
}

Database::~Database()
{
    close();
}

bool Database::open(const std::string& fileName)
{
    close();
    m_nResult = sqlite3_open_v2(fileName.c_str(), &m_pConnection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (m_nResult != SQLITE_OK) {
        // With a null handle (no memory for one) SQLite still answers with its out-of-memory message.
        m_strError = sqlite3_errmsg(m_pConnection);
        throw Exception("Database::open: " + m_strError);
    }
    return true;
}

void Database::close()
{
    if (m_pConnection != nullptr) {
        sqlite3_close(m_pConnection);
        m_pConnection = nullptr;
    }
    m_strError.clear();
    m_nResult = SQLITE_ERROR;
}

bool Database::isOpen() const
{
    return m_nResult == SQLITE_OK;
}

} // namespace sql
