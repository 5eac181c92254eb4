#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads crash reports back for the tests: every line is checked against its expected layout.
struct ParsedReport
{
    int hour = 0, minute = 0, second = 0, year = 0, month = 0, day = 0;
    long pid = 0;
    long tid = 0;
    std::string code;
    std::string name;
    uint64_t faultAddress = 0;
    unsigned section = 0;
    uint64_t offset = 0;
    std::string file;
    uint64_t rip = 0;
    uint64_t rsp = 0;
    bool hasCallStack = false;
    bool truncated = false;          // the call stack was cut to fit the report
    std::string cutShort;            // the last line, when the walk of the call stack failed or timed out
    std::vector<std::string> frames; // each "function" or "function  file line N" after pc and frame
};

// The report's fields, or a description of the first line that does not match its layout.
std::optional<ParsedReport> parseReport(const std::string& report, std::string& error);

// The reports of a log file, each without the separator line that precedes it.
std::vector<std::string> splitReports(const std::string& log);

// The name of section number index of the ELF file, or "" when it cannot be read.
std::string sectionName(const std::string& file, unsigned index);
