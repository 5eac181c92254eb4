/*
 * Creates a uniquely named folder with mkdtemp and removes it recursively on destruction.
 */
#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace bench {

TempFolder::TempFolder(const std::string& strPrefix)
{
    const std::string strTemplate = (std::filesystem::temp_directory_path() / (strPrefix + "-XXXXXX")).string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    if (::mkdtemp(vecName.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    m_strPath = vecName.data();
}

TempFolder::~TempFolder()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_strPath, error);
}

} // namespace bench
