/*
 * Checks SplitString against a table of cases: each row gives a text, a delimiter and the expected
 * pieces, and one parameterized test compares the call's result with them. The rows show that
 * empty pieces from leading, doubled or trailing delimiters are dropped, that a text without the
 * delimiter comes back whole, and that an empty delimiter leaves the text as one piece.
 */
#include "util/SplitString.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase
{
    // Becomes the test's name through the lambda at instantiation, so each row needs a distinct
    // name made only of letters, digits and underscores.
    const char* name;
    std::string text;
    std::string delimiter;
    // The pieces in order; an empty vector means no pieces at all, as for "" or ",,,".
    std::vector<std::string> pieces;
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitStringTest, GivesTheNonEmptyPieces)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitString(c.text, c.delimiter), c.pieces);
}

const SplitCase kCases[] = {
    {"Empty", "", ",", {}},
    {"OnlyDelimiters", ",,,", ",", {}},
    {"TwoFields", "getfile,a.swf", ",", {"getfile", "a.swf"}},
    {"LeadingDoubledTrailingCommas", ",,getfile,,a.swf,", ",", {"getfile", "a.swf"}},
    {"ThreeFields", "getfile,ui/main.swf,x/r/abc/", ",", {"getfile", "ui/main.swf", "x/r/abc/"}},
    {"UrlPieces", "x/r/abc/", "/", {"x", "r", "abc"}},
    {"OnlySlashes", "///", "/", {}},
    {"VersionDoubleDot", "1..2.3", ".", {"1", "2", "3"}},
    {"VersionLeadingDot", ".1.2.3", ".", {"1", "2", "3"}},
    {"VersionTrailingDot", "1.2.3.", ".", {"1", "2", "3"}},
    {"VersionTwoPieces", "1.2", ".", {"1", "2"}},
    {"NoDelimiter", "abc", ",", {"abc"}},
    // A multi-character delimiter is matched whole; its characters alone only matter at the start.
    {"WholeDelimiter", "a--b-c--", "--", {"a", "b-c"}},
    {"LeadingDelimiterCharacters", "-a--b", "--", {"a", "b"}},
    {"EmptyDelimiter", "abc", "", {"abc"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

} // namespace
