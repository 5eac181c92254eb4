/*
 * Cuts the executable path at its last slash: "/app/bin/x" gives "/app/bin", and "/x" gives "/".
 */
#include "ProgramFolder.h"

#include "platform/Process.h"

std::string programFolder()
{
    const std::string strExe = platform::OwnExecutablePath();
    const std::string::size_type nSlash = strExe.rfind('/');
    // A path without any slash gives the current folder.
    if (nSlash == std::string::npos) {
        return ".";
    }
    if (nSlash == 0) {
        return "/";
    }
    return strExe.substr(0, nSlash);
}
