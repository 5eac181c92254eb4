#pragma once

#include <string>
#include <vector>

namespace bench {

// Prints a benchmark's figures, one line each, with its target and PASS or FAIL where it has one, and
// a closing line. The program's exit status says whether every target was met.
class Report
{
public:
    explicit Report(std::string strBench);

    // A figure without a target (a peer's time, a reference).
    void figure(const std::string& strName, double dValue, const std::string& strUnit, const std::string& strNote = "");
    // A figure that must be at least / at most dLimit. Returns whether it is.
    bool atLeast(const std::string& strName, double dValue, double dLimit, const std::string& strUnit,
                 const std::string& strNote = "");
    bool atMost(const std::string& strName, double dValue, double dLimit, const std::string& strUnit,
                const std::string& strNote = "");
    // A benchmark that could not measure: printed and counted as a failure.
    void error(const std::string& strWhat);

    // Prints the closing line; 0 when every target was met, 1 otherwise.
    int finish();

private:
    bool target(const std::string& strName, double dValue, const char* szRelation, double dLimit,
                const std::string& strUnit, const std::string& strNote, bool bMet);

    std::string m_strBench;
    std::vector<std::string> m_vecFailed;
};

// The nearest-rank percentile (dPercent in 0..100) of the values; 0 when there are none.
double percentile(std::vector<double> vecValues, double dPercent);
// The median of the values; 0 when there are none.
double median(std::vector<double> vecValues);
// The value with nDecimals decimals.
std::string fixed(double dValue, int nDecimals = 3);
// Each round's seconds, in run order: "0.412 0.398 0.405 s".
std::string roundList(const std::vector<double>& vecSeconds);

} // namespace bench
