/*
 * Checks ClearBufferRules on three points. IsConfirmed accepts only the exact word, PlanRun with
 * LineOf yields the log lines of the chosen steps in order with DNS last, and RunBrowserStep
 * drives an IBrowserCache. RecordingCache implements that interface over a real temporary folder
 * and logs each call, so the test can see whether the folder was emptied between calls.
 */
#include "ClearBufferRules.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// Only the byte-exact "YES" arms. Other letter cases, surrounding spaces, a trailing newline,
// full-width letters, a prefix and an extra letter are all rejected.
TEST(ClearBufferRulesTest, OnlyTheExactWordArms)
{
    const struct
    {
        const char* text;
        bool bArmed;
    } cases[] = {
        {"YES", true},   {"yes", false}, {"Yes", false}, {" YES", false},   {"YES ", false},
        {"YESS", false}, {"YE", false},  {"", false},    {"ＹＥＳ", false}, {"YES\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClearBufferRules::IsConfirmed(c.text), c.bArmed) << '"' << c.text << '"';
    }
}

// Turns the planned steps into their log lines in order, so the test compares visible text instead
// of step values.
std::vector<std::string> LinesOf(bool bBrowser, bool bFlash)
{
    std::vector<std::string> lines;
    for (CleanStep step : ClearBufferRules::PlanRun(bBrowser, bFlash)) {
        lines.push_back(ClearBufferRules::LineOf(step));
    }
    return lines;
}

TEST(ClearBufferRulesTest, ListsTheStepsThatRanInOrderWithDnsLast)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(LinesOf(false, false), (Lines{"清理DNS缓存"}));
    EXPECT_EQ(LinesOf(true, false), (Lines{"清理浏览器缓存", "清理DNS缓存"}));
    EXPECT_EQ(LinesOf(false, true), (Lines{"清理FLASH缓存", "清理DNS缓存"}));
    EXPECT_EQ(LinesOf(true, true), (Lines{"清理浏览器缓存", "清理FLASH缓存", "清理DNS缓存"}));
}

// An engine store over a real folder: like the engine, deleting entries leaves a file in the cache folder
// behind. Each call records whether the folder still held the file left by the call before.
class RecordingCache : public IBrowserCache
{
public:
    explicit RecordingCache(std::string folder) : m_strFolder(std::move(folder)) {}

    // Tags the call "+leftover" when the file written by the previous call is still present, then
    // writes it again. With an empty folder, nothing is checked or written.
    bool ClearUrlCacheEntries(bool bCookies) override
    {
        const bool bLeftover = !m_strFolder.empty() && std::filesystem::exists(m_strFolder + "/leftover");
        m_listCalls.push_back(std::string(bCookies ? "cookies" : "entries") + (bLeftover ? "+leftover" : ""));
        if (!m_strFolder.empty()) {
            testsupport::writeFile(m_strFolder + "/leftover", "x");
        }
        return true;
    }
    std::string CacheFolder() const override { return m_strFolder; }

    std::string m_strFolder;
    std::vector<std::string> m_listCalls;
};

// The folder starts with "old". Seeing "cookies" without "+leftover" shows that the folder was
// emptied between the two calls.
TEST(ClearBufferRulesTest, BrowserStepEmptiesTheFolderAfterEachKindOfEntry)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("old"), "cached");
    RecordingCache cache(dir.path());

    ClearBufferRules::RunBrowserStep(cache);

    // Non-cookie entries first, then (folder emptied, so no leftover) the cookies, then the folder again.
    EXPECT_EQ(cache.m_listCalls, (std::vector<std::string>{"entries", "cookies"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// With no known folder, both kinds of entry are still expected to be cleared.
TEST(ClearBufferRulesTest, BrowserStepWithoutKnownFolderStillDeletesEntries)
{
    RecordingCache cache("");
    ClearBufferRules::RunBrowserStep(cache);
    EXPECT_EQ(cache.m_listCalls, (std::vector<std::string>{"entries", "cookies"}));
}

} // namespace
