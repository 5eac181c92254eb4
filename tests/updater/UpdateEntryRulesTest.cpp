/*
 * Checks the updater's name rules against a table. Each case gives a name, whether it is skipped,
 * whether it carries the update extension and, if it does, the expected target name.
 */
#include "UpdateEntryRules.h"

#include <gtest/gtest.h>

using namespace updater;

namespace {

struct NameCase
{
    const char* label;
    std::string name;
    bool skipped;
    bool update;
    std::string target;
};

class UpdateEntryRulesTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(UpdateEntryRulesTest, ClassifiesTheName)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(isSkippedName(c.name), c.skipped);
    EXPECT_EQ(hasUpdateExtension(c.name), c.update);
    // targetName is checked only for update names, so the empty target in the other rows is never
    // compared.
    if (c.update) {
        EXPECT_EQ(targetName(c.name), c.target);
    }
}

// The rows read as follows. The extension match is case-sensitive and counts only at the end.
// Every .update in the name is removed to form the target. Dot and dot-dot are skipped. Names
// starting with a dot are skipped even when they end in .update.
const NameCase kCases[] = {
    {"Library", "libgeneral.so.update", false, true, "libgeneral.so"},
    {"Program", "loader.update", false, true, "loader"},
    {"EveryOccurrenceRemoved", "a.update.b.update", false, true, "a.b"},
    {"UpperCaseExtension", "Readme.UPDATE", false, false, ""},
    {"UpdateInsideOnly", "a.update.txt", false, false, ""},
    {"NoExtension", "update", false, false, ""},
    {"Hidden", ".hidden.update", true, true, ".hidden"},
    {"JustTheExtension", ".update", true, true, ""},
    {"Dot", ".", true, false, ""},
    {"DotDot", "..", true, false, ""},
    {"Plain", "new.dat", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Names, UpdateEntryRulesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

} // namespace
