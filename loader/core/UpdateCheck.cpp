#include "UpdateCheck.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CIni.h"
#include "SiteUrls.h"
#include "UpdateFileName.h"
#include "UpdateInfo.h"
#include "config/ConfigStore.h"
#include "util/SplitString.h"

namespace {

constexpr std::size_t kDigestLength = 64;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsUnreserved(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

// Three numbers of a version text, each converted like the C library's strtol (leading blanks, a sign,
// digits up to the first non-digit, none giving 0). False unless the text has exactly three pieces.
bool ParseVersion(const std::string& text, std::array<long long, 3>& numbers)
{
    const std::vector<std::string> vec = SplitString(text, ".");
    if (vec.size() != numbers.size()) {
        return false;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = std::strtoll(vec[i].c_str(), nullptr, 10);
    }
    return true;
}

// A digest as update.ini may write it, in either case; the kept form is lower-case.
bool NormaliseDigest(const std::string& text, std::string& digest)
{
    if (text.size() != kDigestLength) {
        return false;
    }
    digest.clear();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isxdigit(c) == 0) {
            return false;
        }
        digest += static_cast<char>(std::tolower(c));
    }
    return true;
}

// Fills the file list of info from the sections UpdateFiles and Sha256. Refuses the whole list, leaving
// info without files, when a name would leave the installation folder or a digest is malformed.
bool CollectFiles(const CIni& ini, const std::string& updateUrl, UpdateInfo& info)
{
    UpdateInfo collected;
    std::string key;
    std::string name;
    const int fileCount = ini.GetKeyCount("UpdateFiles");
    for (int i = 0; i < fileCount; ++i) {
        ini.GetEntryAt("UpdateFiles", i, key, name);
        if (!IsFileNameInsideFolder(name)) {
            return false;
        }
        // The version text goes into the address as written in update.ini, not in a normalised form.
        collected.files.push_back(name);
        collected.fileUrls[name] = updateUrl + "/" + info.version + "/" + name;
    }
    std::string text;
    const int digestCount = ini.GetKeyCount("Sha256");
    for (int i = 0; i < digestCount; ++i) {
        ini.GetEntryAt("Sha256", i, name, text);
        std::string digest;
        if (!NormaliseDigest(text, digest)) {
            return false;
        }
        if (collected.fileUrls.count(name) != 0) {
            collected.fileDigests[name] = digest;
        }
    }
    info.files = std::move(collected.files);
    info.fileUrls = std::move(collected.fileUrls);
    info.fileDigests = std::move(collected.fileDigests);
    return true;
}

} // namespace

std::string MakeTimeStamp(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%04d%02d%02d%02d%02d%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

std::string MakeTimeStamp()
{
    return MakeTimeStamp(std::time(nullptr));
}

std::string MakeRequestUrl(const std::string& base, const std::string& fileName, const std::string& stamp)
{
    return base + "/" + fileName + "?v=" + PercentEncode(stamp);
}

bool CheckForUpdate(const SiteUrls& urls, UpdateInfo& info, std::chrono::seconds stallTime)
{
    if (urls.updateUrl.empty()) {
        return false;
    }
    bool downloaded = false;
    {
        HttpFileTransfer transfer(stallTime);
        if (!transfer.IsValid()) {
            return false;
        }
        FilePtr file(std::fopen(kUpdateIniFile, "wb"));
        if (!file) {
            return false;
        }
        downloaded = transfer.Download(MakeRequestUrl(urls.updateUrl, kUpdateIniFile, MakeTimeStamp()), file.get());
    }
    if (!downloaded) {
        std::remove(kUpdateIniFile);
        return false;
    }
    return ParseUpdateIni(urls, info);
}

bool CheckForUpdate()
{
    return CheckForUpdate(SiteUrls::Instance(), UpdateInfo::Instance());
}

bool ParseUpdateIni(const SiteUrls& urls, UpdateInfo& info)
{
    info.ClearFiles();
    // update.ini never outlives the check, whatever it holds.
    const CIni ini(kUpdateIniFile);
    std::remove(kUpdateIniFile);

    const char* serverText = ini.GetValue("Version", "version");
    if (serverText == nullptr) {
        return false;
    }
    info.version = serverText;
    std::array<long long, 3> server{};
    if (!ParseVersion(info.version, server)) {
        return false;
    }
    const std::string installedText = config::readText(config::kAppVersion);
    std::array<long long, 3> installed{};
    if (installedText.empty() || !ParseVersion(installedText, installed)) {
        return false;
    }
    if (urls.updateUrl.empty()) {
        return false;
    }
    // Major first, then minor, then patch; equal or lower is no update (there is no downgrade).
    if (!(server > installed)) {
        return false;
    }
    // An update without files is still an update.
    return CollectFiles(ini, urls.updateUrl, info);
}

bool ParseUpdateIni()
{
    return ParseUpdateIni(SiteUrls::Instance(), UpdateInfo::Instance());
}

void FinishUpdate(UpdateInfo& info, bool storeVersion)
{
    info.ClearFiles();
    std::remove(kUpdateIniFile);
    if (storeVersion) {
        // Not checked: a failed write only means the next start offers the update again.
        config::writeText(config::kAppVersion, info.version);
    }
}

void FinishUpdate(bool storeVersion)
{
    FinishUpdate(UpdateInfo::Instance(), storeVersion);
}
