/*
 * Hands addresses and files to the desktop through QDesktopServices, and gives freed heap memory
 * back to the system through glibc's malloc_trim.
 */
#include "ShellOpen.h"

#include <malloc.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "NavigationPolicy.h"

namespace {

constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr const char* kHostsFile = "/etc/hosts";

} // namespace

bool OpenInDefaultHandler(const std::string& ansiAddress)
{
    std::string address = ansiAddress;
    // rfind at position 0 matches only a mark at the very start; the array's size less its
    // terminating zero is the mark's length.
    if (address.rfind(kUtf8Bom, 0) == 0) {
        address.erase(0, sizeof(kUtf8Bom) - 1);
    }
    if (!NavigationPolicy::IsExternallyOpenable(address)) {
        return false;
    }
    const QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
    if (!url.isValid()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void OpenHostsFile()
{
    // The desktop's handler for a local text file is its text editor, started detached.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLatin1(kHostsFile)));
}

void ReleaseMemory()
{
    malloc_trim(0);
}
