#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessCapture.h"
#include "TempDir.h"

using testing::ElementsAreArray;

namespace {

const std::string kProbe = GENERAL_LOG_PROBE;
const std::string kLogFile = "log/GeneralLogProbe.log";
constexpr std::size_t kTimeLength = 24; // "2026-01-31 23:59:58.123 "

struct LogLine
{
    std::time_t secondsAsUtc = 0; // the stamp's fields read as if they were UTC
    std::string rest;             // everything after the stamp
};

// The lines of a stream or file, each checked to begin with a time stamp. The text must end with a
// line end, so a cut-off last line shows up as a failure.
std::vector<LogLine> parseLines(const std::string& text)
{
    static const std::regex stamp(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.\d{3} )");
    std::vector<LogLine> lines;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "output does not end with a line end";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        std::smatch match;
        const std::string head = line.substr(0, kTimeLength);
        if (!std::regex_match(head, match, stamp)) {
            ADD_FAILURE() << "line without a time stamp: " << line.substr(0, 80);
            continue;
        }
        std::tm fields{};
        fields.tm_year = std::stoi(match[1]) - 1900;
        fields.tm_mon = std::stoi(match[2]) - 1;
        fields.tm_mday = std::stoi(match[3]);
        fields.tm_hour = std::stoi(match[4]);
        fields.tm_min = std::stoi(match[5]);
        fields.tm_sec = std::stoi(match[6]);
        lines.push_back({timegm(&fields), line.substr(kTimeLength)});
    }
    return lines;
}

std::vector<std::string> restOf(const std::vector<LogLine>& lines)
{
    std::vector<std::string> rest;
    for (const LogLine& line : lines) {
        rest.push_back(line.rest);
    }
    return rest;
}

std::map<std::string, int> countOf(const std::vector<LogLine>& lines)
{
    std::map<std::string, int> counts;
    for (const LogLine& line : lines) {
        ++counts[line.rest];
    }
    return counts;
}

// What the probe's samples must look like after the time stamp, per stream.
const std::vector<std::string> kSampleOut = {
    "[iferr] IF_NOT(m_DB.isOpen()) in helper/resmanager, 42",
    "[helper_debug] ends with a newline",
    "first",
    "second",
    "5% {} bytes \x01\x7f\xff",
    "no tag",
    std::string(10000, 'L'),
    "",
};
const std::vector<std::string> kSampleErr = {"8490 bind failed!"};

TEST(LoggingTest, LinesFromManyThreadsArriveWholeAndExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    testsupport::TempDir dir;
    const generaltest::ChildResult probe =
        generaltest::runProgram({kProbe, "concurrent", std::to_string(kThreads), std::to_string(kLines)}, dir.path());
    ASSERT_EQ(probe.status, 0) << probe.err.substr(0, 2000);

    std::map<std::string, int> expectedOut;
    std::map<std::string, int> expectedErr;
    std::map<std::string, int> expectedFile;
    const std::string payload(200, 'p');
    for (int t = 0; t < kThreads; ++t) {
        for (int l = 0; l < kLines; ++l) {
            const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(l) + " " + payload;
            expectedOut["[probe] " + text] = 1;
            expectedErr[text] = 1;
            expectedFile["stdout [probe] " + text] = 1;
            expectedFile["stderr " + text] = 1;
            const std::string pair = "thread " + std::to_string(t) + " pair " + std::to_string(l);
            expectedOut[pair + " first"] = 1;
            expectedOut[pair + " second"] = 1;
            expectedFile["stdout " + pair + " first"] = 1;
            expectedFile["stdout " + pair + " second"] = 1;
        }
    }
    const std::vector<LogLine> out = parseLines(probe.out);
    EXPECT_EQ(countOf(out), expectedOut);
    // The lines of one message stay together.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string& rest = out[i].rest;
        if (rest.size() > 6 && rest.compare(rest.size() - 6, 6, " first") == 0) {
            ASSERT_LT(i + 1, out.size());
            EXPECT_EQ(out[i + 1].rest, rest.substr(0, rest.size() - 6) + " second");
        }
    }
    EXPECT_EQ(countOf(parseLines(probe.err)), expectedErr);
    EXPECT_EQ(countOf(parseLines(testsupport::readFile(dir.file(kLogFile)))), expectedFile);
}

TEST(LoggingTest, EachMessageKeepsItsShapeUnderALocalTimeStamp)
{
    testsupport::TempDir dir;
    const std::time_t before = std::time(nullptr);
    // A zone nine hours east of UTC, so that a stamp in UTC would be found out.
    const generaltest::ChildResult probe = generaltest::runProgram({kProbe, "samples"}, dir.path(), {"TZ=ZQT-9"});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(probe.status, 0) << probe.err;

    const std::vector<LogLine> out = parseLines(probe.out);
    EXPECT_THAT(restOf(out), ElementsAreArray(kSampleOut));
    EXPECT_THAT(restOf(parseLines(probe.err)), ElementsAreArray(kSampleErr));
    for (const LogLine& line : out) {
        const std::time_t utc = line.secondsAsUtc - 9 * 3600;
        EXPECT_GE(utc, before - 1);
        EXPECT_LE(utc, after + 1);
    }

    // The file holds both streams in the order of the calls, each line marked with its stream, and the
    // lines meant for the file alone, marked with their level.
    std::vector<std::string> expectedFile;
    for (const std::string& text : kSampleOut) {
        expectedFile.push_back("stdout " + text);
        if (text.rfind("5%", 0) == 0) {
            expectedFile.push_back("stderr " + kSampleErr[0]);
        }
    }
    expectedFile.insert(expectedFile.end(), {"debug [qt] file only 1", "warning two", "warning lines"});
    const std::vector<std::string> file = restOf(parseLines(testsupport::readFile(dir.file(kLogFile))));
    EXPECT_THAT(file, ElementsAreArray(expectedFile));
}

TEST(LoggingTest, WithoutALogFolderTheConsoleLinesStillCome)
{
    testsupport::TempDir dir;
    // A plain file where the log folder would go: the folder can be neither found nor made.
    testsupport::writeFile(dir.file("log"), "not a folder");
    const generaltest::ChildResult probe = generaltest::runProgram({kProbe, "samples"}, dir.path());

    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_THAT(restOf(parseLines(probe.out)), ElementsAreArray(kSampleOut));
    EXPECT_THAT(restOf(parseLines(probe.err)), ElementsAreArray(kSampleErr));
    EXPECT_EQ(testsupport::readFile(dir.file("log")), "not a folder");
}

} // namespace
