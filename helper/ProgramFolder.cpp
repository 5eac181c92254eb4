#include "ProgramFolder.h"

#include <climits>
#include <unistd.h>

std::string programFolder()
{
    char szPath[PATH_MAX];
    const ssize_t nLength = ::readlink("/proc/self/exe", szPath, sizeof(szPath));
    if (nLength <= 0 || static_cast<size_t>(nLength) >= sizeof(szPath)) {
        return ".";
    }
    const std::string strExe(szPath, static_cast<size_t>(nLength));
    const std::string::size_type nSlash = strExe.rfind('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    if (nSlash == 0) {
        return "/";
    }
    return strExe.substr(0, nSlash);
}
