/*
 * Applies the cleaner's window-free rules: the confirmation check, the run plan, each step's list
 * line, and the browser step, which works only through IBrowserCache and ClearFolderTree.
 */
#include "ClearBufferRules.h"

#include "ClearFolderTree.h"

bool ClearBufferRules::IsConfirmed(const std::string& text)
{
    return text == kConfirmation;
}

std::vector<CleanStep> ClearBufferRules::PlanRun(bool bBrowser, bool bFlash)
{
    std::vector<CleanStep> steps;
    if (bBrowser) {
        steps.push_back(CleanStep::Browser);
    }
    if (bFlash) {
        steps.push_back(CleanStep::Flash);
    }
    // DNS is appended unconditionally, so a run with both boxes unchecked still has one step.
    steps.push_back(CleanStep::Dns);
    return steps;
}

const char* ClearBufferRules::LineOf(CleanStep step)
{
    switch (step) {
    case CleanStep::Browser:
        return "清理浏览器缓存";
    case CleanStep::Flash:
        return "清理FLASH缓存";
    case CleanStep::Dns:
        return "清理DNS缓存";
    }
    // Reached only for a value outside the enumerators, which then adds an empty line.
    return "";
}

void ClearBufferRules::RunBrowserStep(IBrowserCache& cache)
{
    cache.ClearUrlCacheEntries(false);
    if (!cache.CacheFolder().empty()) {
        ClearFolderTree(cache.CacheFolder());
    }
    cache.ClearUrlCacheEntries(true);
    if (!cache.CacheFolder().empty()) {
        ClearFolderTree(cache.CacheFolder());
    }
}
