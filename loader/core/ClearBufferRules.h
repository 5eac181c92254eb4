#pragma once

#include <string>
#include <vector>

// The steps of one cleaning run of the cache cleaner, in the order they run.
enum class CleanStep
{
    Browser, // the web engine's cache and cookies
    Flash,   // the Flash player's stored objects (*.sol) below the installation folder
    Dns      // the system resolver's cache; always runs
};

// The web engine's store as the browser step sees it.
class IBrowserCache
{
public:
    virtual ~IBrowserCache() = default;
    // Deletes every cookie (bCookies) or everything cached that is not a cookie. False when there was
    // nothing to walk.
    virtual bool ClearUrlCacheEntries(bool bCookies) = 0;
    // The folder in which the engine keeps its cache on disk; empty when it is not known.
    virtual std::string CacheFolder() const = 0;
};

// The cache cleaner's decisions, free of any window.
class ClearBufferRules
{
public:
    // The word the player types to arm the cleaning button: exact, case-sensitive, nothing around it.
    static constexpr const char* kConfirmation = "YES";

    static bool IsConfirmed(const std::string& text);
    // The steps a run takes with the two check boxes in the given states.
    static std::vector<CleanStep> PlanRun(bool bBrowser, bool bFlash);
    // The list line (UTF-8) a step adds when it has run, whatever its outcome.
    static const char* LineOf(CleanStep step);
    // The browser step: non-cookie entries, the cache folder, the cookies, the cache folder again. The
    // folder is emptied twice because deleting entries can leave files behind that only go once the
    // entries that held them are gone.
    static void RunBrowserStep(IBrowserCache& cache);
};
