#pragma once

#include <chrono>
#include <string>

#include "HttpFileTransfer.h"

// The launcher's six web addresses. Filled once by LoadSiteUrls at start-up, before any window or other
// thread exists, and only read afterwards.
class SiteUrls
{
public:
    // The process-wide instance, created on first use.
    static SiteUrls& Instance();

    std::string updateUrl;               // base of update.ini and the update files; empty: no update check
    std::string miniUrl = "about:blank"; // page of the main window
    std::string gameUrl = "about:blank"; // the four pages opened in the desktop's browser
    std::string chargeUrl = "about:blank";
    std::string callUrl = "about:blank";
    std::string forumUrl = "about:blank";
};

constexpr const char* kMiniUrlFile = "miniurl.ini";

// Fills urls, working in the working folder (the installation folder). The first line of miniurl.ini,
// when there is one, is the main page and nothing else is read. Otherwise the platform file is fetched
// from url_api, read for its update address and deleted, and the five page addresses come from the
// configuration. False only when no HTTP transfer or no platform file could be created; every other
// failure leaves the affected address empty.
//
// The platform file yields only the update address. A launcher that leaves the update to another one
// (withUpdateAddress false) neither fetches it nor writes it into the folder, where it would replace or
// remove the file the other launcher is reading; its update address stays empty.
bool LoadSiteUrls(SiteUrls& urls, std::chrono::seconds stallTime = HttpFileTransfer::kDefaultStallTime,
                  bool withUpdateAddress = true);
// The same over a transfer of the caller's, which a later request (the update check) may reuse together
// with its open connection.
bool LoadSiteUrls(SiteUrls& urls, HttpFileTransfer& transfer, bool withUpdateAddress);
// The same on SiteUrls::Instance().
bool LoadSiteUrls(bool withUpdateAddress = true);
