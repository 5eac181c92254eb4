/*
 * Implements the temporary folder and working folder guards and three small file helpers on
 * std::filesystem and fstream.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the XXXXXX in place and
    // creates the folder, so pattern then holds the new path.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zqtest-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    m_strPath = pattern;
}

TempDir::~TempDir()
{
    // The error_code form keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(m_strPath, ignored);
}

std::string TempDir::file(const std::string& name) const
{
    return m_strPath + "/" + name;
}

// The previous folder is read in the initializer, before the change. If the change throws, the
// destructor does not run and nothing is restored.
ScopedWorkingDir::ScopedWorkingDir(const std::string& path) : m_strPrevious(fs::current_path().string())
{
    fs::current_path(path);
}

ScopedWorkingDir::~ScopedWorkingDir()
{
    std::error_code ignored;
    fs::current_path(m_strPrevious, ignored);
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::string& path)
{
    // A missing file inserts no characters, so the result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    // With the error_code form, a path that cannot be examined reads as absent instead of
    // throwing.
    return fs::exists(path, ignored);
}

} // namespace testsupport
