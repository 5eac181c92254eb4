/*
 * Checks sql::Value against gtest cases: how a fresh or typed value reports null, type and text,
 * how integer() reads its text, how sqlLiteral writes it for a column's field type, and how a Time
 * value's text is formatted in the local time zone. Each parameterized suite takes its gtest names
 * from the cases' name field, so every table row runs as a test of its own. The time cases set TZ
 * through sqltest::ScopedTimeZone and construct a sql::Database before formatting, because the
 * time zone test below expects the zone to be read again only then.
 */
#include "sql/Value.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "SqlTestSupport.h"
#include "sql/Database.h"
#include "sql/SqlText.h"

using sql::FieldType;
using sql::Value;

namespace {

// Builds a value of the given type; a null text leaves it null, which lets the case tables write a
// null value as nullptr instead of needing a separate flag.
Value valueOf(FieldType type, const char* text)
{
    Value value(type);
    if (text != nullptr) {
        value.setText(text);
    }
    return value;
}

} // namespace

TEST(ValueTest, NewValueIsNullEmptyAndUndefined)
{
    Value value;
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(value.text(), "");
    EXPECT_EQ(value.type(), FieldType::Undefined);

    Value typed(FieldType::Integer);
    typed.setText("12");
    EXPECT_FALSE(typed.isNull());
    EXPECT_EQ(typed.type(), FieldType::Integer);
    EXPECT_EQ(typed.text(), "12");

    // Setting even an empty text clears null, so a value never given text and one given "" stay
    // distinct.
    Value empty;
    empty.setText("");
    EXPECT_FALSE(empty.isNull());
}

struct IntegerCase
{
    const char* name;
    const char* text; // null: the value stays null
    int64_t expected;
};

class ValueIntegerTest : public ::testing::TestWithParam<IntegerCase>
{
};

// The expected values follow strtoll in base 10: leading white space and a sign are accepted,
// reading stops at the first other character, no digits give 0, and out-of-range texts clamp to
// the int64_t limits.
TEST_P(ValueIntegerTest, ReadsLikeStrtoll)
{
    EXPECT_EQ(valueOf(FieldType::Integer, GetParam().text).integer(), GetParam().expected);
}

// For example, "12abc" reads as 12 because reading stops at 'a', and "-x" gives 0 because a sign
// with no digits after it is no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueIntegerTest,
    ::testing::Values(IntegerCase{"Null", nullptr, 0}, IntegerCase{"Empty", "", 0}, IntegerCase{"Plain", "42", 42},
                      IntegerCase{"LeadingWhiteSpace", " \t\n42", 42}, IntegerCase{"Negative", "-17", -17},
                      IntegerCase{"PlusSign", "+8", 8}, IntegerCase{"StopsAtOtherCharacter", "12abc", 12},
                      IntegerCase{"NoDigits", "abc", 0}, IntegerCase{"SignWithoutDigits", "-x", 0},
                      IntegerCase{"Largest", "9223372036854775807", std::numeric_limits<int64_t>::max()},
                      IntegerCase{"OverflowClamps", "99999999999999999999", std::numeric_limits<int64_t>::max()},
                      IntegerCase{"UnderflowClamps", "-99999999999999999999", std::numeric_limits<int64_t>::min()}),
    [](const ::testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

struct LiteralCase
{
    const char* name;
    FieldType valueType;
    const char* text; // null: the value stays null
    FieldType fieldType;
    const char* expected;
};

class ValueLiteralTest : public ::testing::TestWithParam<LiteralCase>
{
};

// The literal depends on the column's field type as well as on the value's own type: a Text column
// quotes, so an Integer value "42" becomes '42'.
TEST_P(ValueLiteralTest, WritesTheLiteralForTheFieldType)
{
    const LiteralCase& c = GetParam();
    EXPECT_EQ(valueOf(c.valueType, c.text).sqlLiteral(c.fieldType), c.expected);
}

// Per the rows, a null value writes null for any field type, and Text columns quote and double
// each single quote. Integer and Undefined columns write the stored text bare only when it is a
// plain, optionally signed run of digits, so "+7" stays +7, but " 5", "1.5", "--5", "-" and "" are
// quoted. A Time value in a non-Text column writes its integer reading, so "12abc" gives 12 and
// "soon" gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueLiteralTest,
    ::testing::Values(LiteralCase{"NullText", FieldType::Text, nullptr, FieldType::Text, "null"},
                      LiteralCase{"NullInteger", FieldType::Integer, nullptr, FieldType::Integer, "null"},
                      LiteralCase{"NullTime", FieldType::Time, nullptr, FieldType::Time, "null"},
                      LiteralCase{"TextIsQuoted", FieldType::Text, "a.swf", FieldType::Text, "'a.swf'"},
                      LiteralCase{"TextDoublesQuotes", FieldType::Text, "O'Neil", FieldType::Text, "'O''Neil'"},
                      LiteralCase{"DigitsInTextFieldAreQuoted", FieldType::Integer, "42", FieldType::Text, "'42'"},
                      LiteralCase{"TimeValueInTextFieldIsQuoted", FieldType::Time, "0", FieldType::Text, "'0'"},
                      LiteralCase{"IntegerAsStored", FieldType::Integer, "42", FieldType::Integer, "42"},
                      LiteralCase{"NegativeAsStored", FieldType::Integer, "-7", FieldType::Integer, "-7"},
                      LiteralCase{"PlusSignAsStored", FieldType::Undefined, "+7", FieldType::Integer, "+7"},
                      LiteralCase{"UndefinedFieldDigits", FieldType::Undefined, "5", FieldType::Undefined, "5"},
                      LiteralCase{"TimeValueWritesItsInteger", FieldType::Time, "12abc", FieldType::Integer, "12"},
                      LiteralCase{"TimeZero", FieldType::Time, "0", FieldType::Time, "0"},
                      LiteralCase{"TimeWithoutDigits", FieldType::Time, "soon", FieldType::Undefined, "0"},
                      // Texts that are not a plain integer stay one quoted value in an Integer or Undefined column.
                      LiteralCase{"EmptyIsQuoted", FieldType::Integer, "", FieldType::Integer, "''"},
                      LiteralCase{"OrClauseIsQuoted", FieldType::Integer, "0 or 1=1", FieldType::Integer, "'0 or 1=1'"},
                      LiteralCase{"StatementBreakIsQuoted", FieldType::Undefined, "1, 'x'); drop table t; --",
                                  FieldType::Undefined, "'1, ''x''); drop table t; --'"},
                      LiteralCase{"CommentSignsAreQuoted", FieldType::Integer, "--5", FieldType::Integer, "'--5'"},
                      LiteralCase{"SignOnlyIsQuoted", FieldType::Integer, "-", FieldType::Integer, "'-'"},
                      LiteralCase{"SpacesAreQuoted", FieldType::Integer, " 5", FieldType::Integer, "' 5'"},
                      LiteralCase{"DecimalIsQuoted", FieldType::Integer, "1.5", FieldType::Integer, "'1.5'"}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) { return std::string(info.param.name); });

// quoteText only doubles quotes and adds no outer pair, unlike sqlLiteral's Text output; "''x'"
// holds three quotes and comes back with six.
TEST(SqlTextTest, QuoteTextDoublesEverySingleQuote)
{
    EXPECT_EQ(sql::quoteText(""), "");
    EXPECT_EQ(sql::quoteText("plain"), "plain");
    EXPECT_EQ(sql::quoteText("O'Neil"), "O''Neil");
    EXPECT_EQ(sql::quoteText("''x'"), "''''x''");
}

struct TimeCase
{
    const char* name;
    const char* zone;
    const char* text; // null: the value stays null, which reads as 0
    const char* expected;
};

class ValueTimeTextTest : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(ValueTimeTextTest, FormatsLocalTime)
{
    const TimeCase& c = GetParam();
    sqltest::ScopedTimeZone zone(c.zone);
    // Constructed after the zone is set, because the zone takes effect when a Database is
    // constructed; JST-9 then turns time 0 into 09:00, and EST5 turns it into 19:00 of the day
    // before.
    sql::Database database; // reads the time zone
    EXPECT_EQ(valueOf(FieldType::Time, c.text).text(), c.expected);
}

// Expected text is day-month-year, 24-hour time and a short weekday. "86400s" reads as 86400
// seconds, one day, so the date moves to 02-01-1970, a Friday. A time too large to convert formats
// as an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, ValueTimeTextTest,
                         ::testing::Values(TimeCase{"ZeroInUtc", "UTC0", "0", "01-01-1970 00:00, Thu"},
                                           TimeCase{"NullReadsAsZero", "UTC0", nullptr, "01-01-1970 00:00, Thu"},
                                           TimeCase{"ZeroEastOfUtc", "JST-9", "0", "01-01-1970 09:00, Thu"},
                                           TimeCase{"ZeroWestOfUtc", "EST5", "0", "31-12-1969 19:00, Wed"},
                                           TimeCase{"Recent", "UTC0", "1700000000", "14-11-2023 22:13, Tue"},
                                           TimeCase{"TrailingTextIgnored", "UTC0", "86400s", "02-01-1970 00:00, Fri"},
                                           TimeCase{"Unconvertible", "UTC0", "9223372036854775807", ""}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(TimeZoneTest, EachDatabaseRereadsTheTimeZone)
{
    // Within one process: the second zone only shows when constructing a Database reads TZ again.
    sqltest::ScopedTimeZone utc("UTC0");
    {
        // Scoped, so the Database below is a separate construction that has to read TZ again.
        sql::Database database;
        EXPECT_EQ(sql::formatTime(0), "01-01-1970 00:00, Thu");
    }
    sqltest::ScopedTimeZone east("JST-9");
    sql::Database database;
    EXPECT_EQ(sql::formatTime(0), "01-01-1970 09:00, Thu");
}

// For these types text() returns the stored text unchanged, spaces and quotes included; only Time
// values are formatted.
TEST(ValueTest, TextOfOtherTypesIsTheStoredText)
{
    EXPECT_EQ(valueOf(FieldType::Integer, "0").text(), "0");
    EXPECT_EQ(valueOf(FieldType::Undefined, " x ").text(), " x ");
    EXPECT_EQ(valueOf(FieldType::Text, "O'Neil").text(), "O'Neil");
}
