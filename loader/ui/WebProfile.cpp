/*
 * Keeps one persistent web engine profile and a process-wide pointer to the newest one. Each
 * profile remembers the profile that was current before it and restores it when destroyed, so
 * nested lifetimes unwind in order.
 */
#include "WebProfile.h"

#include <QDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {
WebProfile* g_pCurrent = nullptr;
}

WebProfile::WebProfile(const QString& installFolder)
    : m_pProfile(std::make_unique<QWebEngineProfile>(QString::fromLatin1(kStorageName))), m_pPrevious(g_pCurrent)
{
    const QString folder = QDir(installFolder).absoluteFilePath(QString::fromLatin1(kFolderName));
    m_pProfile->setPersistentStoragePath(folder);
    m_pProfile->setCachePath(QDir(folder).absoluteFilePath(QString::fromLatin1(kCacheFolderName)));
    m_pProfile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    m_pProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    g_pCurrent = this;
}

WebProfile::~WebProfile()
{
    // Only the current profile restores its predecessor; destroying an older one leaves the
    // pointer alone.
    if (g_pCurrent == this) {
        g_pCurrent = m_pPrevious;
    }
}

WebProfile* WebProfile::Current()
{
    return g_pCurrent;
}

bool WebProfile::ClearUrlCacheEntries(bool bCookies)
{
    if (bCookies) {
        m_pProfile->cookieStore()->deleteAllCookies();
    } else {
        m_pProfile->clearHttpCache();
    }
    // Always true, since neither engine call reports a result.
    return true;
}

std::string WebProfile::CacheFolder() const
{
    return m_pProfile->cachePath().toStdString();
}
