/*
 * Prints benchmark results as fixed-width columns on stdout, flushing after every line so each one
 * appears at once even through a pipe. The constructor prints a header with the CPU count, model
 * and load; figure, atLeast and atMost each print one row, the latter two through target, which
 * also records the names that failed. error records a failure as well, and finish prints a summary
 * and turns that record into an exit code. The free functions are the statistics and formatting
 * used for the figures.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace bench {

namespace {

std::string firstLine(const char* szFile, const std::string& strPrefix = "")
{
    std::ifstream file(szFile);
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.rfind(strPrefix, 0) == 0) {
            // With a prefix, returns the text after the colon and the character that follows it,
            // so "model name\t: X" gives "X"; a missing file or line gives "?".
            return strPrefix.empty() ? strLine : strLine.substr(strLine.find(':') + 2);
        }
    }
    return "?";
}

} // namespace

Report::Report(std::string strBench) : m_strBench(std::move(strBench))
{
    // Figures only mean something beside the machine and how busy it was.
    std::istringstream loadFields(firstLine("/proc/loadavg"));
    std::string strLoad;
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages.
    for (int i = 0; i < 3; ++i) {
        std::string strField;
        loadFields >> strField;
        strLoad += (i > 0 ? " " : "") + strField;
    }
    std::printf("== %s  (%u CPUs, %s, load average %s)\n", m_strBench.c_str(), std::thread::hardware_concurrency(),
                firstLine("/proc/cpuinfo", "model name").c_str(), strLoad.c_str());
    std::fflush(stdout);
}

void Report::figure(const std::string& strName, double dValue, const std::string& strUnit, const std::string& strNote)
{
    // The two empty columns stand where target rows put the target and the verdict, so every row
    // lines up.
    std::printf("%-12s %-34s %12.3f %-10s %-22s %-4s %s\n", m_strBench.c_str(), strName.c_str(), dValue,
                strUnit.c_str(), "", "", strNote.c_str());
    std::fflush(stdout);
}

bool Report::atLeast(const std::string& strName, double dValue, double dLimit, const std::string& strUnit,
                     const std::string& strNote)
{
    return target(strName, dValue, ">=", dLimit, strUnit, strNote, dValue >= dLimit);
}

bool Report::atMost(const std::string& strName, double dValue, double dLimit, const std::string& strUnit,
                    const std::string& strNote)
{
    return target(strName, dValue, "<=", dLimit, strUnit, strNote, dValue <= dLimit);
}

bool Report::target(const std::string& strName, double dValue, const char* szRelation, double dLimit,
                    const std::string& strUnit, const std::string& strNote, bool bMet)
{
    char szTarget[64];
    std::snprintf(szTarget, sizeof szTarget, "target %s %.3f", szRelation, dLimit);
    std::printf("%-12s %-34s %12.3f %-10s %-22s %-4s %s\n", m_strBench.c_str(), strName.c_str(), dValue,
                strUnit.c_str(), szTarget, bMet ? "PASS" : "FAIL", strNote.c_str());
    std::fflush(stdout);
    if (!bMet) {
        // Failed names keep their order; finish joins them as "a, b".
        m_vecFailed.push_back(strName);
    }
    return bMet;
}

void Report::error(const std::string& strWhat)
{
    std::printf("%-12s ERROR: %s\n", m_strBench.c_str(), strWhat.c_str());
    std::fflush(stdout);
    m_vecFailed.push_back("error");
}

int Report::finish()
{
    if (m_vecFailed.empty()) {
        std::printf("%-12s all targets met\n", m_strBench.c_str());
    } else {
        std::string strList;
        for (const std::string& strName : m_vecFailed) {
            strList += (strList.empty() ? "" : ", ") + strName;
        }
        std::printf("%-12s MISSED: %s\n", m_strBench.c_str(), strList.c_str());
    }
    std::fflush(stdout);
    return m_vecFailed.empty() ? 0 : 1;
}

// Takes the vector by value, so sorting leaves the caller's order alone; median does the same.
double percentile(std::vector<double> vecValues, double dPercent)
{
    if (vecValues.empty()) {
        return 0;
    }
    std::sort(vecValues.begin(), vecValues.end());
    // Nearest rank: with 10 values, 90 gives rank 9 and so index 8; the rank is clamped to
    // 1..size, so 0 picks the smallest value and anything above 100 the largest.
    const auto nRank = static_cast<std::size_t>(std::ceil(dPercent / 100.0 * static_cast<double>(vecValues.size())));
    return vecValues[std::min(vecValues.size(), std::max<std::size_t>(nRank, 1)) - 1];
}

double median(std::vector<double> vecValues)
{
    if (vecValues.empty()) {
        return 0;
    }
    std::sort(vecValues.begin(), vecValues.end());
    const std::size_t nMiddle = vecValues.size() / 2;
    // With 4 sorted values nMiddle is 2, and the median is the mean of indexes 1 and 2.
    return vecValues.size() % 2 == 1 ? vecValues[nMiddle] : (vecValues[nMiddle - 1] + vecValues[nMiddle]) / 2;
}

std::string fixed(double dValue, int nDecimals)
{
    char szValue[64];
    std::snprintf(szValue, sizeof szValue, "%.*f", nDecimals, dValue);
    return szValue;
}

std::string roundList(const std::vector<double>& vecSeconds)
{
    std::string strList;
    for (const double dSeconds : vecSeconds) {
        strList += (strList.empty() ? "" : " ") + fixed(dSeconds);
    }
    return strList + " s";
}

} // namespace bench
