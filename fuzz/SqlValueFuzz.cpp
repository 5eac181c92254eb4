// sql::Value on any text: the text and integer readings, and the literal written into statements.
// The literal's property is checked with SQLite itself: "select <literal>" must compile to exactly one
// statement with one column and run without error, so no text can change what a statement does. A
// quoted literal (always, for a text column) must read back as the text, byte for byte.
//
// Input: one byte (bit 7 set: the value stays null; bits 0-1 pick the value's type), one byte (bits 0-1
// pick the column type the literal is written for), then the text.

#include <cstdint>
#include <limits>
#include <string>

#include <sqlite3.h>

#include "FuzzSupport.h"
#include "sql/SqlText.h"
#include "sql/Value.h"

namespace {

const sql::FieldType kTypes[] = {sql::FieldType::Undefined, sql::FieldType::Integer, sql::FieldType::Text,
                                 sql::FieldType::Time};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal reading written out digit by digit: leading white space, a sign, the digits up to the first
// other byte, clamped to the 64-bit range; 0 without digits.
int64_t expectedInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range is the larger one.
    int64_t value = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            clamped = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (clamped) {
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    if (!negative) {
        return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
    }
    return value;
}

sqlite3* database()
{
    static sqlite3* s_db = [] {
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
            fuzzsupport::fail("sqlite3_open", ":memory:", __FILE__, __LINE__);
        }
        return db;
    }();
    return s_db;
}

struct Statement
{
    sqlite3_stmt* pStmt = nullptr;
    ~Statement() { sqlite3_finalize(pStmt); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputReader input(data, size);
    const uint8_t valueByte = input.byte();
    const bool null = (valueByte & 0x80) != 0;
    const sql::FieldType type = kTypes[valueByte & 3];
    const sql::FieldType columnType = kTypes[input.byte() & 3];
    const std::string text = input.rest();
    // Described only when a property fails.
    const auto what = [&] {
        return "text \"" + fuzzsupport::printable(text) + "\" type " + std::to_string(static_cast<int>(type)) +
               " column " + std::to_string(static_cast<int>(columnType)) + (null ? " null" : "");
    };

    sql::Value value(type);
    if (!null) {
        value.setText(text);
    }
    FUZZ_CHECK(value.isNull() == null, what());
    FUZZ_CHECK(value.integer() == (null ? 0 : expectedInteger(text)), what());
    if (type == sql::FieldType::Time) {
        FUZZ_CHECK(value.text() == sql::formatTime(value.integer()), what());
    } else {
        FUZZ_CHECK(value.text() == (null ? std::string() : text), what());
    }

    // Statements are handed to SQLite as C strings: a NUL byte ends the statement there.
    const std::string literal = value.sqlLiteral(columnType);
    const std::string statementText = "select " + literal;
    Statement statement;
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(database(), statementText.c_str(), -1, &statement.pStmt, &tail);
    const bool cutByNul = literal.find('\0') != std::string::npos;
    if (cutByNul) {
        // Cut short, the statement may fail; what it must never be is more than the one value.
        FUZZ_CHECK(prepared != SQLITE_OK || sqlite3_column_count(statement.pStmt) == 1, what());
        FUZZ_CHECK(prepared != SQLITE_OK || *tail == '\0', what());
        return 0;
    }
    FUZZ_CHECK(prepared == SQLITE_OK, what() + ": " + sqlite3_errmsg(database()));
    FUZZ_CHECK(*tail == '\0', what() + " leaves \"" + fuzzsupport::printable(tail) + "\"");
    FUZZ_CHECK(sqlite3_column_count(statement.pStmt) == 1, what());
    FUZZ_CHECK(sqlite3_step(statement.pStmt) == SQLITE_ROW, what() + ": " + sqlite3_errmsg(database()));

    if (null) {
        FUZZ_CHECK(sqlite3_column_type(statement.pStmt, 0) == SQLITE_NULL, what());
    } else if (columnType == sql::FieldType::Text || literal[0] == '\'') {
        // Every quoted literal, whatever the column, must read back as the text it was made from.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement.pStmt, 0));
        const std::string stored(bytes != nullptr ? bytes : "", sqlite3_column_bytes(statement.pStmt, 0));
        FUZZ_CHECK(stored == text, what() + " reads back \"" + fuzzsupport::printable(stored) + "\"");
    } else if (type == sql::FieldType::Time) {
        FUZZ_CHECK(sqlite3_column_int64(statement.pStmt, 0) == value.integer(), what());
    }
    FUZZ_CHECK(sqlite3_step(statement.pStmt) == SQLITE_DONE, what());
    return 0;
}
