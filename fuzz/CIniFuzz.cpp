// CIni loading any bytes. The file is written to the scratch folder and loaded; every section the file
// can hold is then looked up and compared with a model of the reader's rules, built here from the bytes:
// lines are read in pieces of at most 1023 bytes (a longer line becomes several pieces), a piece ends at
// its first NUL, a piece of two bytes or less is nothing, "[name]" opens a section (seen again, it
// replaces the earlier one), and key=value lines count only inside a named section.
//
// Input: the file, all of it.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "CIni.h"
#include "FuzzSupport.h"

namespace {

using Entries = std::map<std::string, std::string>;
using Sections = std::map<std::string, Entries>;

constexpr std::size_t kPieceLength = 1023;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool parseEntry(const std::string& line, std::string& key, std::string& value)
{
    if (line.size() <= 2 || std::string("\t\n\r /;=\\").find(line[0]) != std::string::npos) {
        return false;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    key = line.substr(0, equals);
    while (!key.empty() && isBlank(key.back())) {
        key.pop_back();
    }
    std::size_t start = equals + 1;
    while (start < line.size() && isBlank(line[start])) {
        ++start;
    }
    value.clear();
    for (std::size_t i = start; i < line.size() && std::string(" \t;\r\n").find(line[i]) == std::string::npos; ++i) {
        value += line[i];
    }
    return true;
}

Sections model(const std::string& file)
{
    Sections sections;
    std::string current;
    Entries pending;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t end = pos;
        while (end < file.size() && end - pos < kPieceLength && file[end] != '\n') {
            ++end;
        }
        if (end < file.size() && end - pos < kPieceLength) {
            ++end; // the line feed belongs to the piece
        }
        std::string piece = file.substr(pos, end - pos);
        pos = end;
        piece = piece.substr(0, piece.find('\0'));
        if (piece.size() <= 2) {
            continue;
        }
        if (piece.back() == '\n') {
            piece.pop_back();
        }
        const std::size_t close = piece[0] == '[' ? piece.find(']', 1) : std::string::npos;
        if (close != std::string::npos) {
            if (!current.empty()) {
                sections[current] = pending;
            }
            current = piece.substr(1, close - 1);
            pending.clear();
            continue;
        }
        std::string key;
        std::string value;
        if (!current.empty() && parseEntry(piece, key, value)) {
            pending[key] = value;
        }
    }
    if (!current.empty()) {
        sections[current] = pending;
    }
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::enterScratchFolder();
    fuzzsupport::InputReader input(data, size);
    const std::string file = input.rest();
    fuzzsupport::writeBytes("input.ini", file);
    // Described only when a property fails.
    const auto what = [&] { return "file \"" + fuzzsupport::printable(file) + "\""; };

    CIni ini;
    FUZZ_CHECK(ini.Load("input.ini"), what());
    const Sections expected = model(file);

    // Every text between a "[" and a later "]" is a name the reader might have made a section of.
    std::set<std::string> names{"", "Version", "UpdateFiles"};
    for (std::size_t open = file.find('['); open != std::string::npos; open = file.find('[', open + 1)) {
        const std::size_t close = file.find(']', open + 1);
        if (close != std::string::npos && close - open <= kPieceLength) {
            // Lookups take C strings: a name is asked for up to its first NUL.
            const std::string name = file.substr(open + 1, close - open - 1);
            names.insert(name.substr(0, name.find('\0')));
        }
    }
    for (const std::string& name : names) {
        const auto it = expected.find(name);
        const auto where = [&] { return what() + " section \"" + fuzzsupport::printable(name) + "\""; };
        FUZZ_CHECK(ini.HasSection(name.c_str()) == (it != expected.end()), where());
        const int count = ini.GetKeyCount(name.c_str());
        FUZZ_CHECK(count == (it == expected.end() ? 0 : static_cast<int>(it->second.size())), where());
        std::string key = "unchanged";
        std::string value = "unchanged";
        FUZZ_CHECK(!ini.GetEntryAt(name.c_str(), count, key, value) && key == "unchanged", where());
        FUZZ_CHECK(!ini.GetEntryAt(name.c_str(), -1, key, value), where());
        if (it == expected.end()) {
            continue;
        }
        int index = 0;
        for (const auto& entry : it->second) {
            FUZZ_CHECK(ini.GetEntryAt(name.c_str(), index, key, value), where());
            FUZZ_CHECK(key == entry.first && value == entry.second, where() + " entry " + std::to_string(index));
            const char* found = ini.GetValue(name.c_str(), key.c_str());
            FUZZ_CHECK(found != nullptr && value == found, where() + " key \"" + fuzzsupport::printable(key) + "\"");
            ++index;
        }
    }
    FUZZ_CHECK(ini.GetValue(nullptr, "version") == nullptr && !ini.HasSection(nullptr), what());
    return 0;
}
