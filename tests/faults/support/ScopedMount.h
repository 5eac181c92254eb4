#pragma once

#include <memory>
#include <string>

namespace faulttest {

// A mount made for one fault run and taken away (lazily, so a busy folder cannot block it) on
// destruction. Mounting needs root or CAP_SYS_ADMIN; without it ok() is false and error() says why, and
// the test skips.
class ScopedMount
{
public:
    // A tmpfs of the given size on an existing folder.
    static std::unique_ptr<ScopedMount> tmpfs(const std::string& folder, std::size_t nBytes);
    // The file bound onto itself read-only: writes fail with EROFS, whoever the caller is.
    static std::unique_ptr<ScopedMount> readOnlyFile(const std::string& file);

    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool ok() const { return m_bMounted; }
    const std::string& error() const { return m_strError; }

private:
    explicit ScopedMount(std::string strTarget) : m_strTarget(std::move(strTarget)) {}
    void fail(const char* step);

    std::string m_strTarget;
    bool m_bMounted = false;
    std::string m_strError;
};

// Fills the file system holding folder until it is full, leaving about nFreeBytes free: a spare file of
// that size is written first and removed at the end. The ballast stays until freeBallast.
void fillFileSystem(const std::string& folder, std::size_t nFreeBytes);
void freeBallast(const std::string& folder);

} // namespace faulttest
