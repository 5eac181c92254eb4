/*
 * Tests the CIni reader by writing files into a temporary directory and checking what it answers.
 * The parameterised suite gives file contents with lookups, where nullptr expects no value.
 * Fixture tests cover key enumeration order, GetEntryAt out of range, sections without entries,
 * lines longer than the read buffer, null arguments and failed loads.
 */
#include "CIni.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// One lookup and its expected answer; nullptr expects no value.
struct Lookup
{
    const char* section;
    const char* key;
    const char* value;
};

struct IniCase
{
    const char* name;
    // A std::string keeps bytes such as a byte order mark as written.
    std::string content;
    std::vector<Lookup> lookups;
};

void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.name;
}

class CIniLinesTest : public ::testing::TestWithParam<IniCase>
{
protected:
    // Each test gets its own directory.
    TempDir m_dir;
};

TEST_P(CIniLinesTest, AnswersLookups)
{
    const IniCase& c = GetParam();
    const std::string path = m_dir.file("a.ini");
    writeFile(path, c.content);
    const CIni ini(path.c_str());
    for (const Lookup& l : c.lookups) {
        SCOPED_TRACE(std::string("[") + l.section + "] " + l.key);
        const char* value = ini.GetValue(l.section, l.key);
        if (l.value == nullptr) {
            // The message streams value only when the check fails, that is when value is not null.
            EXPECT_EQ(value, nullptr) << "got '" << value << "'";
        } else {
            // ASSERT ends the test here, so EXPECT_STREQ never sees a null pointer.
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, l.value);
        }
    }
}

// A value should end at the first blank, tab or ';': "1.0.2 ; new build" gives "1.0.2" and
// "C:\Program Files" gives "C:\Program". Blanks around '=' are skipped; a two-byte line "a=" gives
// no entry while "ab=" gives an empty value; CR LF endings and a missing final line feed are read
// normally.
const IniCase kLineCases[] = {
    {"CommentAfterValue", "[Version]\nversion = 1.0.2 ; new build\n", {{"Version", "version", "1.0.2"}}},
    {"ValueEndsAtSpace", "[P]\npath=C:\\Program Files\\a.txt\n", {{"P", "path", "C:\\Program"}}},
    {"BlanksAroundKeyAndValue", "[S]\nkey \t=\t value\tcomment\nk2=v;c\n", {{"S", "key", "value"}, {"S", "k2", "v"}}},
    {"TwoByteLineIgnored", "[S]\na=\nab=\n", {{"S", "a", nullptr}, {"S", "ab", ""}}},
    {"BlanksAfterEqualsGiveEmptyValue", "[S]\nab=  \n", {{"S", "ab", ""}}},
    {"CrLf", "[Version]\r\nversion=1.0.3\r\na=b\r\n", {{"Version", "version", "1.0.3"}, {"Version", "a", "b"}}},
    {"NoFinalLineFeed", "[S]\nk=v", {{"S", "k", "v"}}},
    {"BlanksInHeaderKept",
     "[ Version ]\nversion=1\n",
     {{" Version ", "version", "1"}, {"Version", "version", nullptr}}},
    {"TextAfterHeaderIgnored", "[S] trailing text\nk=v\n", {{"S", "k", "v"}}},
    {"HeaderWithoutCloseIsNoHeader", "[T]\n[S\nk=v\n", {{"T", "k", "v"}, {"S", "k", nullptr}}},
    {"ByteOrderMarkHidesFirstHeader",
     "\xEF\xBB\xBF[Version]\nversion=1\n[Other]\nk=v\n",
     {{"Version", "version", nullptr}, {"\xEF\xBB\xBFVersion", "version", nullptr}, {"Other", "k", "v"}}},
    {"CaseSensitive",
     "[version]\nVersion=1\n",
     {{"Version", "Version", nullptr}, {"version", "version", nullptr}, {"version", "Version", "1"}}},
    {"CommentsAndIndentedLinesAreNoEntries",
     "[S]\n;k=1\n/k=2\n k=3\n\tk=4\n\\k=5\n=k\nk6=6\nno equals sign\n",
     {{"S", "k", nullptr}, {"S", ";k", nullptr}, {"S", "/k", nullptr}, {"S", "", nullptr}, {"S", "k6", "6"}}},
    {"LinesOutsideSectionsIgnored", "k=0\n[S]\nk=1\n[]\nk=2\n", {{"S", "k", "1"}, {"", "k", nullptr}}},
    {"LaterKeyReplaces", "[S]\nk=1\nk=2\n", {{"S", "k", "2"}}},
    {"RepeatedSectionReplacedWhole",
     "[S]\na=1\nb=2\n[T]\nc=3\n[S]\nb=9\n",
     {{"S", "a", nullptr}, {"S", "b", "9"}, {"T", "c", "3"}}},
};

// Among the cases: headers keep inner blanks and are case-sensitive; a leading byte order mark
// makes the first header unrecognised, so its entries are lost; lines starting with ';', '/', a
// blank, a tab, '\' or '=' are no entries; a later key replaces an earlier one; and a repeated
// section replaces the earlier one entirely.
INSTANTIATE_TEST_SUITE_P(Lines, CIniLinesTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<IniCase>& info) { return info.param.name; });

class CIniTest : public ::testing::Test
{
protected:
    TempDir m_dir;
    std::string m_strPath = m_dir.file("a.ini");
};

TEST_F(CIniTest, EnumeratesKeysInByteOrder)
{
    // Keys should come back sorted by bytes: digits before upper case before lower case, and "10"
    // before "2".
    writeFile(m_strPath, "[S]\n2=two\n10=ten\n1=one\na=lower\nB=upper\n");
    const CIni ini(m_strPath.c_str());
    ASSERT_EQ(ini.GetKeyCount("S"), 5);
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (int i = 0; i < ini.GetKeyCount("S"); ++i) {
        std::string key;
        std::string value;
        ASSERT_TRUE(ini.GetEntryAt("S", i, key, value));
        keys.push_back(key);
        values.push_back(value);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "10", "2", "B", "a"}));
    EXPECT_EQ(values, (std::vector<std::string>{"one", "ten", "two", "upper", "lower"}));
}

TEST_F(CIniTest, GetEntryAtOutsideLeavesOutputsAlone)
{
    writeFile(m_strPath, "[S]\nk=v\n");
    const CIni ini(m_strPath.c_str());
    std::string key = "unchanged";
    std::string value = "unchanged";
    // An index equal to the count, a negative index, a missing section and a null section should
    // all fail without touching the outputs.
    EXPECT_FALSE(ini.GetEntryAt("S", 1, key, value));
    EXPECT_FALSE(ini.GetEntryAt("S", -1, key, value));
    EXPECT_FALSE(ini.GetEntryAt("Missing", 0, key, value));
    EXPECT_FALSE(ini.GetEntryAt(nullptr, 0, key, value));
    EXPECT_EQ(key, "unchanged");
    EXPECT_EQ(value, "unchanged");
}

TEST_F(CIniTest, SectionWithoutEntriesExists)
{
    writeFile(m_strPath, "[Empty]\n[Next]\nk=v\n[Last]\n");
    const CIni ini(m_strPath.c_str());
    EXPECT_TRUE(ini.HasSection("Empty"));
    EXPECT_EQ(ini.GetKeyCount("Empty"), 0);
    EXPECT_TRUE(ini.HasSection("Last"));
    EXPECT_EQ(ini.GetKeyCount("Next"), 1);
    EXPECT_FALSE(ini.HasSection("Missing"));
    EXPECT_EQ(ini.GetKeyCount("Missing"), 0);
}

// A line longer than the 1023-byte pieces is read as several pieces, each parsed as a line of its own.
TEST_F(CIniTest, LongLineIsReadInPieces)
{
    // "a=" plus 1021 bytes is exactly 1023, so the first piece ends with the a value and "b=..."
    // starts the next piece, parsed as a line of its own.
    const std::string first = "a=" + std::string(1021, 'x');
    const std::string second = "b=" + std::string(475, 'y');
    ASSERT_EQ((first + second).size(), 1500u);
    writeFile(m_strPath, "[S]\n" + first + second + "\nc=z\n");
    const CIni ini(m_strPath.c_str());
    ASSERT_NE(ini.GetValue("S", "a"), nullptr);
    EXPECT_EQ(std::string(ini.GetValue("S", "a")), std::string(1021, 'x'));
    ASSERT_NE(ini.GetValue("S", "b"), nullptr);
    EXPECT_EQ(std::string(ini.GetValue("S", "b")), std::string(475, 'y'));
    EXPECT_STREQ(ini.GetValue("S", "c"), "z");
}

TEST_F(CIniTest, NullArgumentsFailLookups)
{
    writeFile(m_strPath, "[S]\nk=v\n");
    const CIni ini(m_strPath.c_str());
    EXPECT_EQ(ini.GetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(ini.GetValue("S", nullptr), nullptr);
    EXPECT_FALSE(ini.HasSection(nullptr));
    EXPECT_EQ(ini.GetKeyCount(nullptr), 0);
}

TEST_F(CIniTest, LoadFailures)
{
    writeFile(m_strPath, "[S]\nk=v\n");
    CIni ini(m_strPath.c_str());
    // GetPath should return the path the reader was built with.
    EXPECT_EQ(ini.GetPath(), m_strPath);

    // A null path changes nothing.
    EXPECT_FALSE(ini.Load(nullptr));
    EXPECT_STREQ(ini.GetValue("S", "k"), "v");

    // A file that cannot be opened empties the reader.
    const std::string missing = m_dir.file("missing.ini");
    // The failed load should also drop the sections read before.
    EXPECT_FALSE(ini.Load(missing.c_str()));
    EXPECT_FALSE(ini.HasSection("S"));

    const CIni fromMissing(missing.c_str());
    EXPECT_FALSE(fromMissing.HasSection("S"));
    EXPECT_EQ(fromMissing.GetValue("S", "k"), nullptr);
}

} // namespace
