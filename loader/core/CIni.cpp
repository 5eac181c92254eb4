#include "CIni.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "util/UniqueResource.h"

namespace {

// Lines are read in pieces of at most this many bytes plus the terminating NUL; a longer line arrives
// as several pieces, each handled as a line of its own.
constexpr int kPieceBuffer = 1024;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Comments, indented and blank lines: their first byte is one of these.
bool StartsNonEntry(char c)
{
    return std::strchr("\t\n\r /;=\\", c) != nullptr && c != '\0';
}

bool IsValueEnd(char c)
{
    return c == ' ' || c == '\t' || c == ';' || c == '\r' || c == '\n';
}

// Parses key=value from a line without its line feed. False for comments, blank lines and lines
// without "=".
bool ParseEntry(const std::string& line, std::string& key, std::string& value)
{
    if (line.size() <= 2 || StartsNonEntry(line[0])) {
        return false;
    }
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    std::string::size_type keyEnd = equals;
    while (keyEnd > 0 && IsBlank(line[keyEnd - 1])) {
        --keyEnd;
    }
    key = line.substr(0, keyEnd);
    std::string::size_type start = equals + 1;
    while (start < line.size() && IsBlank(line[start])) {
        ++start;
    }
    std::string::size_type end = start;
    while (end < line.size() && !IsValueEnd(line[end])) {
        ++end;
    }
    value = line.substr(start, end - start);
    return true;
}

} // namespace

CIni::CIni(const char* path)
{
    Load(path);
    if (path != nullptr) {
        m_strPath = path;
    }
}

bool CIni::Load(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    m_mapSections.clear();
    UniqueFile file(std::fopen(path, "r"));
    if (!file) {
        return false;
    }
    std::string current;
    Entries pending;
    char buffer[kPieceBuffer];
    while (std::fgets(buffer, sizeof(buffer), file.get()) != nullptr) {
        ReadPiece(buffer, current, pending);
    }
    if (!current.empty()) {
        m_mapSections[current] = std::move(pending);
    }
    m_strPath = path;
    return true;
}

void CIni::ReadPiece(std::string line, std::string& current, Entries& pending)
{
    // An empty line, or one character with its line feed, never counts.
    if (line.size() <= 2) {
        return;
    }
    // Only the line feed goes; a carriage return before it stays and ends names and values below.
    if (line.back() == '\n') {
        line.pop_back();
    }
    const std::string::size_type close = line[0] == '[' ? line.find(']', 1) : std::string::npos;
    if (close != std::string::npos) {
        // A header seen again replaces the whole earlier section: its entries are not merged.
        if (!current.empty()) {
            m_mapSections[current] = std::move(pending);
        }
        current = line.substr(1, close - 1);
        pending.clear();
        return;
    }
    // Lines before the first header, and under "[]", belong to no section.
    std::string key;
    std::string value;
    if (!current.empty() && ParseEntry(line, key, value)) {
        pending[key] = value;
    }
}

const CIni::Entries* CIni::FindSection(const char* section) const
{
    if (section == nullptr) {
        return nullptr;
    }
    const auto it = m_mapSections.find(section);
    return it == m_mapSections.end() ? nullptr : &it->second;
}

const char* CIni::GetValue(const char* section, const char* key) const
{
    const Entries* entries = FindSection(section);
    if (entries == nullptr || key == nullptr) {
        return nullptr;
    }
    const auto it = entries->find(key);
    return it == entries->end() ? nullptr : it->second.c_str();
}

bool CIni::HasSection(const char* section) const
{
    return FindSection(section) != nullptr;
}

int CIni::GetKeyCount(const char* section) const
{
    const Entries* entries = FindSection(section);
    return entries == nullptr ? 0 : static_cast<int>(entries->size());
}

bool CIni::GetEntryAt(const char* section, int index, std::string& key, std::string& value) const
{
    const Entries* entries = FindSection(section);
    if (entries == nullptr || index < 0 || index >= static_cast<int>(entries->size())) {
        return false;
    }
    const auto it = std::next(entries->begin(), index);
    key = it->first;
    value = it->second;
    return true;
}
