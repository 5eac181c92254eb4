#pragma once

#include <string>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_strPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_strPath;
};

// Makes a folder the working folder for the lifetime of the object, then restores the previous one.
// The programs resolve every relative file name against the working folder.
class ScopedWorkingDir
{
public:
    explicit ScopedWorkingDir(const std::string& path);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::string m_strPrevious;
};

// Small file helpers for tests.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The folder holding the built programs, libgeneral.so and libnet.so.
inline std::string stageDir()
{
    return ZQ_STAGE_DIR;
}

} // namespace testsupport
