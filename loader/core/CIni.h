#pragma once

#include <map>
#include <string>

// A read-only reader of small INI files: named sections of key=value entries, read completely into
// memory by Load and answered from there. The launcher reads the two files it fetches from the web
// server with it (the platform file and update.ini), and deletes each file right after construction.
//
// Names and values are byte strings as found in the file: no code page conversion, no byte-order-mark
// handling, no case folding. Sections and keys are ordered by plain byte-wise comparison, and that order
// is what GetEntryAt enumerates ("1", "10", "2"), not the order of the lines.
//
// A value is one token: it ends at the first blank, ";" or carriage return, so everything after it on
// the line is a comment. Lines starting with a blank, "/", ";", "=" or a backslash are never entries.
//
// The arguments are C strings so that a null argument can fail a lookup the same way a missing name does.
class CIni
{
public:
    CIni() = default;
    // Loads path; a file that cannot be opened leaves the reader empty, and every lookup then fails.
    explicit CIni(const char* path);

    // Reads the whole file, replacing what was loaded before. False for a null path (nothing changes)
    // and for a file that cannot be opened (the reader is emptied); true otherwise.
    bool Load(const char* path);

    // The value, or nullptr when the section or the key is missing or an argument is null. The text
    // stays valid while this object lives and is not reloaded.
    const char* GetValue(const char* section, const char* key) const;
    bool HasSection(const char* section) const;
    // Number of entries in the section; 0 when it is missing or the argument is null.
    int GetKeyCount(const char* section) const;
    // The entry at a 0-based position in the section's ascending key order. False, with the outputs
    // unchanged, when the section is missing, the argument is null or the index is out of range.
    bool GetEntryAt(const char* section, int index, std::string& key, std::string& value) const;

    const std::string& GetPath() const { return m_strPath; }

private:
    using Entries = std::map<std::string, std::string>;

    const Entries* FindSection(const char* section) const;
    void ReadPiece(std::string line, std::string& current, Entries& pending);

    std::map<std::string, Entries> m_mapSections;
    std::string m_strPath;
};
