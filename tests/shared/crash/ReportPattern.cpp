/*
 * Reads crash reports back for the tests. splitReports cuts a log into reports at the separator.
 * parseReport checks a report's fixed head line by line against regular expressions, then an
 * optional call stack, and returns the fields the tests compare, or nullopt with a message in
 * error. sectionName opens an ELF file with libelf and returns a section's name by index.
 */
#include "ReportPattern.h"

#include <fcntl.h>

#include <gelf.h>
#include <libelf.h>
// GCC 12 with AddressSanitizer reports a false "may be used uninitialized" inside std::regex's automaton.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <unistd.h>

namespace {

// Written before each report; splitReports keeps the text after each copy up to the next one, so
// anything before the first copy is dropped.
const std::string kSeparator = "\n________________________________________\n\n";
// Captures exactly 16 or 4 uppercase hex digits, as the report prints them.
const std::string H16 = "([0-9A-F]{16})";
const std::string H4 = "([0-9A-F]{4})";

// Splits at '\n' only, so each line keeps its '\r'. Text ending in '\n' yields a final empty
// element, which parseReport requires: "a\r\nb\n" gives "a\r", "b" and "".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

// Base 16; the regular expressions have already limited the text to hex digits.
uint64_t hex(const std::string& text)
{
    return std::stoull(text, nullptr, 16);
}

} // namespace

std::optional<ParsedReport> parseReport(const std::string& report, std::string& error)
{
    const std::vector<std::string> patterns = {
        "",
        R"(Exception Time: (\d{1,2}):(\d{1,2}):(\d{1,2}) \((\d{4})-(\d{1,2})-(\d{1,2})\))",
        "",
        R"(Process ID=(\d+), Thread ID=(\d+))",
        "Exception code: ([0-9A-F]{8}) ([A-Z_]+)\r",
        "Fault address:  " + H16 + " ([0-9A-F]{2}):" + H16 + "\r",
        "File: ([^\r]*)\r",
        "\r",
        "Registers:\r",
        "RAX:" + H16 + "\tRBX:" + H16 + "\r",
        "RCX:" + H16 + "\tRDX:" + H16 + "\r",
        "RSI:" + H16 + "\tRDI:" + H16 + "\r",
        "R8:" + H16 + "\tR9:" + H16 + "\r",
        "R10:" + H16 + "\tR11:" + H16 + "\r",
        "R12:" + H16 + "\tR13:" + H16 + "\r",
        "R14:" + H16 + "\tR15:" + H16 + "\r",
        "CS:RIP:" + H4 + ":" + H16 + "\r",
        "SS:RSP:" + H4 + ":" + H16 + "  RBP:" + H16 + "\r",
        "DS:" + H4 + "  ES:" + H4 + "  FS:" + H4 + "  GS:" + H4 + "\r",
        "Flags:[0-9A-F]{8,16}\r",
    };
    const std::vector<std::string> all = lines(report);
    std::vector<std::smatch> matches(patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        // regex_match needs the whole line to match, and a report that is too short fails at its
        // first missing line.
        if (i >= all.size() || !std::regex_match(all[i], matches[i], std::regex(patterns[i]))) {
            error = "line " + std::to_string(i) + " '" + (i < all.size() ? all[i] : "<missing>") +
                    "' does not match '" + patterns[i] + "'";
            return std::nullopt;
        }
    }
    ParsedReport r;
    // Match indexes follow the pattern list: 1 is the time, 3 the ids, 4 the code, 5 the fault
    // address, 6 the file, 16 CS:RIP and 17 SS:RSP, whose second group is the register.
    r.hour = std::stoi(matches[1][1]);
    r.minute = std::stoi(matches[1][2]);
    r.second = std::stoi(matches[1][3]);
    r.year = std::stoi(matches[1][4]);
    r.month = std::stoi(matches[1][5]);
    r.day = std::stoi(matches[1][6]);
    r.pid = std::stol(matches[3][1]);
    r.tid = std::stol(matches[3][2]);
    r.code = matches[4][1];
    r.name = matches[4][2];
    r.faultAddress = hex(matches[5][1]);
    r.section = static_cast<unsigned>(hex(matches[5][2]));
    r.offset = hex(matches[5][3]);
    r.file = matches[6][1];
    r.rip = hex(matches[16][2]);
    r.rsp = hex(matches[17][2]);

    size_t i = patterns.size();
    // The call stack is optional; it starts only when an empty line and both header lines follow
    // the head.
    if (i + 2 < all.size() && all[i] == "\r" && all[i + 1] == "Call stack:\r" &&
        all[i + 2] == "Address   Frame     Function\r") {
        r.hasCallStack = true;
        const std::regex frame("[0-9A-F]{16}  [0-9A-F]{16}  ([^\r]*)\r");
        for (i += 3; i + 1 < all.size(); ++i) {
            std::smatch m;
            // The truncation mark or a cut-short notice is accepted only as the last line before
            // the final empty element.
            if (all[i] == "[report truncated]\r" && i + 2 == all.size()) {
                r.truncated = true;
                continue;
            }
            if (all[i].rfind("[call stack cut short", 0) == 0 && i + 2 == all.size()) {
                r.cutShort = all[i];
                continue;
            }
            if (!std::regex_match(all[i], m, frame)) {
                error = "frame line '" + all[i] + "' does not match";
                return std::nullopt;
            }
            r.frames.push_back(m[1]);
        }
    }
    // Either way, i must stop at the final empty element; without a call stack the report
    // therefore has exactly 20 lines before it.
    if (i + 1 != all.size() || !all.back().empty()) {
        error = "unexpected text after line " + std::to_string(i) + ": '" + all[i] + "'";
        return std::nullopt;
    }
    return r;
}

std::vector<std::string> splitReports(const std::string& log)
{
    std::vector<std::string> reports;
    size_t at = log.find(kSeparator);
    while (at != std::string::npos) {
        const size_t start = at + kSeparator.size();
        at = log.find(kSeparator, start);
        reports.push_back(log.substr(start, at == std::string::npos ? std::string::npos : at - start));
    }
    return reports;
}

// Returns an empty string when the file cannot be opened, or when the section, the string-table
// index or the header cannot be read; the name comes from the section header string table.
std::string sectionName(const std::string& file, unsigned index)
{
    elf_version(EV_CURRENT);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string name;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    size_t strings = 0;
    Elf_Scn* section = elf != nullptr ? elf_getscn(elf, index) : nullptr;
    GElf_Shdr header;
    if (section != nullptr && elf_getshdrstrndx(elf, &strings) == 0 && gelf_getshdr(section, &header) != nullptr) {
        const char* text = elf_strptr(elf, strings, header.sh_name);
        name = text != nullptr ? text : "";
    }
    elf_end(elf);
    ::close(fd);
    return name;
}
