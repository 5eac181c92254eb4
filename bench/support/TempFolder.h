#pragma once

#include <string>

namespace bench {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempFolder
{
public:
    explicit TempFolder(const std::string& strPrefix = "zq-bench");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_strPath; }
    std::string file(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};

} // namespace bench
