/*
 * Fills SiteUrls from a local miniurl.ini when one is present; otherwise from the configuration
 * plus an update address fetched in a temporary platform file. The three LoadSiteUrls overloads
 * all end in the one that takes a transfer; the others only supply a fresh transfer or the
 * process-wide instance.
 */
#include "SiteUrls.h"

#include <cstdio>
#include <memory>

#include "CIni.h"
#include "UpdateCheck.h"
#include "config/ConfigStore.h"
#include "util/UniqueResource.h"

namespace {

// The first line of miniurl.ini without its line feed; false when the file is missing or empty. A
// carriage return before the line feed stays part of the address.
bool ReadMiniUrlFile(std::string& line)
{
    UniqueFile file(std::fopen(kMiniUrlFile, "r"));
    if (!file) {
        return false;
    }
    char buffer[1024];
    // Reads at most 1023 bytes of the first line; a file whose first line is only a line feed
    // returns true with an empty address.
    if (std::fgets(buffer, sizeof(buffer), file.get()) == nullptr) {
        return false;
    }
    line = buffer;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return true;
}

} // namespace

SiteUrls& SiteUrls::Instance()
{
    static SiteUrls s_instance;
    return s_instance;
}

bool LoadSiteUrls(SiteUrls& urls, std::chrono::seconds stallTime, bool withUpdateAddress)
{
    HttpFileTransfer transfer(stallTime);
    return LoadSiteUrls(urls, transfer, withUpdateAddress);
}

bool LoadSiteUrls(SiteUrls& urls, HttpFileTransfer& transfer, bool withUpdateAddress)
{
    std::string line;
    if (ReadMiniUrlFile(line)) {
        urls.miniUrl = line;
        return true;
    }

    if (withUpdateAddress) {
        bool downloaded = false;
        // An empty platform identifier gives the name ".ini".
        const std::string platformFile = config::readText(config::kOpPlatform) + ".ini";
        {
            // Both early returns happen before any download, so miniUrl and the other addresses
            // keep their previous values.
            if (!transfer.IsValid()) {
                return false;
            }
            UniqueFile file(std::fopen(platformFile.c_str(), "wb"));
            if (!file) {
                return false;
            }
            const std::string url = MakeRequestUrl(config::readText(config::kUrlApi), platformFile, MakeTimeStamp());
            downloaded = transfer.Download(url, file.get());
        }
        // The inner block has already closed the file, so what Download wrote is on disk before
        // CIni opens it by name.
        if (downloaded) {
            // The file is read once into memory and never kept.
            const CIni ini(platformFile.c_str());
            std::remove(platformFile.c_str());
            const char* updateUrl = ini.GetValue("URL", "url_update");
            // A missing url_update key leaves updateUrl as it was, which is empty unless it was
            // set earlier.
            if (updateUrl != nullptr) {
                urls.updateUrl = updateUrl;
            }
        } else {
            std::remove(platformFile.c_str());
        }
    }

    urls.miniUrl = config::readText(config::kUrlMini);
    urls.gameUrl = config::readText(config::kUrlGame);
    urls.chargeUrl = config::readText(config::kUrlCharge);
    urls.callUrl = config::readText(config::kUrlCall);
    urls.forumUrl = config::readText(config::kUrlForum);
    return true;
}

bool LoadSiteUrls(bool withUpdateAddress)
{
    return LoadSiteUrls(SiteUrls::Instance(), HttpFileTransfer::kDefaultStallTime, withUpdateAddress);
}
