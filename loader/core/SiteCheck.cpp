/*
 * Runs the site-address load and the update check on a worker started by the constructor, over the
 * shared m_transfer. Wait and the destructor both join the worker; the destructor aborts the
 * transfer first.
 */
#include "SiteCheck.h"

#include "SiteUrls.h"
#include "UpdateCheck.h"

SiteCheck::SiteCheck(SiteUrls& urls, UpdateInfo& info, bool bWithUpdate, DoneFn onDone) : m_onDone(std::move(onDone))
{
    m_thread = std::thread([this, &urls, &info, bWithUpdate] { Run(urls, info, bWithUpdate); });
}

SiteCheck::~SiteCheck()
{
    if (m_thread.joinable()) {
        m_transfer.Abort();
        m_thread.join();
    }
}

void SiteCheck::Run(SiteUrls& urls, UpdateInfo& info, bool bWithUpdate)
{
    m_result.bSiteUrlsLoaded = LoadSiteUrls(urls, m_transfer, bWithUpdate);
    // Short-circuits: without site addresses, or when updating is not allowed, no update request
    // is made.
    m_result.bUpdateDue = m_result.bSiteUrlsLoaded && bWithUpdate && CheckForUpdate(urls, info, m_transfer);
    m_bDone = true;
    if (m_onDone) {
        m_onDone(m_result);
    }
}

SiteCheck::Result SiteCheck::Wait()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_result;
}
