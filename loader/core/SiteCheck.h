#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "HttpFileTransfer.h"

class SiteUrls;
class UpdateInfo;

// The launcher's questions to the site at start-up, asked on a thread of their own so that the
// user-interface thread can start the web engine and build the main window meanwhile: the site addresses
// (LoadSiteUrls) and then, when this launcher may update, the update check (CheckForUpdate). Both go over
// one transfer, so update.ini comes over the connection that brought the platform file when the site
// keeps it open.
//
// Threads: constructed, waited for and destroyed on one thread (the user-interface thread). The worker
// alone writes urls and info until Wait returns; the caller must not read them before. onDone runs on
// the worker, once, with the result, after the worker's last write to urls and info.
class SiteCheck
{
public:
    struct Result
    {
        bool bSiteUrlsLoaded = false; // false: no transfer or no platform file could be made; end the launcher
        bool bUpdateDue = false;      // info lists the update's files
    };

    using DoneFn = std::function<void(const Result&)>;

    SiteCheck(SiteUrls& urls, UpdateInfo& info, bool bWithUpdate, DoneFn onDone = {});
    // A check still running is aborted (its transfer fails at once) and waited for.
    ~SiteCheck();
    SiteCheck(const SiteCheck&) = delete;
    SiteCheck& operator=(const SiteCheck&) = delete;

    // Any thread: true once the result is ready (onDone is then running or has run).
    bool IsDone() const { return m_bDone; }
    // Any thread: a running request fails at once, and so does every later one; Wait then returns soon.
    void Abort() { m_transfer.Abort(); }
    // Waits for the worker and hands over its result. Once only.
    Result Wait();

private:
    void Run(SiteUrls& urls, UpdateInfo& info, bool bWithUpdate);

    HttpFileTransfer m_transfer;
    DoneFn m_onDone;
    Result m_result;
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};
