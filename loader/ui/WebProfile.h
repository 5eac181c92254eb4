#pragma once

#include <memory>
#include <string>

#include <QString>

#include "ClearBufferRules.h"

class QWebEngineProfile;

// The launcher's web profile: one named, persistent store of cookies, HTTP cache and page storage in the
// installation folder (<installation folder>/webprofile, the cache in its subfolder "cache"), so that a
// player's login survives a restart of the launcher. Session cookies are kept on disk as well, since many
// game sites log in with them.
//
// The application object makes one after the application and before any web control, and destroys it after
// the last one: the engine needs every page gone before its profile. While it lives it is the current
// profile, which web controls and the cache cleaner take when they are given none. User-interface thread.
class WebProfile : public IBrowserCache
{
public:
    static constexpr const char* kStorageName = "zanthora";
    static constexpr const char* kFolderName = "webprofile";
    static constexpr const char* kCacheFolderName = "cache";

    explicit WebProfile(const QString& installFolder);
    ~WebProfile() override;
    WebProfile(const WebProfile&) = delete;
    WebProfile& operator=(const WebProfile&) = delete;

    QWebEngineProfile* Profile() const { return m_pProfile.get(); }
    // The most recently made profile that still lives; null when there is none.
    static WebProfile* Current();

    // The engine's HTTP cache (without bCookies) or its cookie store (with bCookies) is emptied. The
    // engine finishes this on its own threads after the call returns.
    bool ClearUrlCacheEntries(bool bCookies) override;
    std::string CacheFolder() const override;

private:
    std::unique_ptr<QWebEngineProfile> m_pProfile;
    WebProfile* m_pPrevious;
};
