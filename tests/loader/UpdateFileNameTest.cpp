/*
 * Runs IsFileNameInsideFolder over a table of update file names. Relative names are accepted with
 * either slash or backslash as the separator. Empty names, absolute paths, drive letters and any
 * piece that is exactly ".." are refused.
 */
#include "UpdateFileName.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char* name;
    std::string fileName;
    bool inside;
};

// Lets gtest name each case by its label in the output instead of dumping the struct.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateFileNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(UpdateFileNameTest, AcceptsOnlyNamesInsideTheFolder)
{
    EXPECT_EQ(IsFileNameInsideFolder(GetParam().fileName), GetParam().inside) << GetParam().fileName;
}

// A piece counts as a parent step only when it is exactly "..". So "a..b", "res/a.." and "..."
// pass, while "res/.." is refused even though it stays within the folder.
const NameCase kCases[] = {
    {"Plain", "loader", true},
    {"InSubfolder", "res/a.swf", true},
    {"BackslashSubfolder", "res\\a.swf", true},
    {"DotPiece", "./a.dll", true},
    {"DotsInsideName", "a..b", true},
    {"DotsEndingName", "res/a..", true},
    {"ThreeDots", ".../a", true},
    {"Empty", "", false},
    {"Absolute", "/etc/passwd", false},
    {"BackslashRoot", "\\windows\\a", false},
    {"DriveLetter", "C:/a.dll", false},
    {"DriveLetterRelative", "c:a.dll", false},
    {"Parent", "../a.dll", false},
    {"ParentOnly", "..", false},
    {"ParentInside", "res/../../a.dll", false},
    {"ParentLast", "res/..", false},
    {"BackslashParent", "..\\a.dll", false},
    {"BackslashParentInside", "res\\..\\..\\a.dll", false},
    {"MixedSeparators", "res/..\\a.dll", false},
};

INSTANTIATE_TEST_SUITE_P(Names, UpdateFileNameTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

} // namespace
