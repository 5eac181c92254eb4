#include "UpdateCheck.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CIni.h"
#include "FileBytes.h"
#include "SiteUrls.h"
#include "UpdateFileList.h"
#include "UpdateInfo.h"
#include "UpdateSignature.h"
#include "config/ConfigStore.h"
#include "general.h"
#include "util/SplitString.h"
#include "util/UniqueResource.h"

namespace {

// One line of the launcher's log about updates.
#define UPDATE_LOG(...) general::outputlog(general::LogLevel::Warning, "update", __VA_ARGS__)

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

// Downloads update.ini.sig from beside update.ini into the working folder. Anything but a whole 2xx
// answer leaves no file: an error page is no signature.
void DownloadSignature(HttpFileTransfer& transfer, const std::string& updateUrl)
{
    bool bComplete = false;
    {
        UniqueFile file(std::fopen(kUpdateSignatureFile, "wb"));
        if (!file) {
            return;
        }
        bComplete = transfer.Download(MakeRequestUrl(updateUrl, kUpdateSignatureFile, MakeTimeStamp()), file.get());
    }
    const long status = transfer.GetResponseCode();
    if (!bComplete || status < 200 || status > 299) {
        std::remove(kUpdateSignatureFile);
    }
}

// With a key installed: the update stands only when the signature over the exact bytes of update.ini
// verifies and every listed file has a digest, so that the signature covers each file's content too.
// A key handed on by the update must itself be a public key. reason says why not.
bool AcceptSignedUpdate(const std::string& keyText, const std::string& iniBytes, bool bHasSignature,
                        const std::string& signatureText, const UpdateFileList& list, std::string& reason)
{
    std::string publicKey;
    if (!DecodeUpdatePublicKey(keyText, publicKey)) {
        reason = "info_update_key is not the base64 of a 32-byte Ed25519 public key";
        return false;
    }
    if (!bHasSignature) {
        reason = "no update.ini.sig beside update.ini";
        return false;
    }
    const SignatureCheck check = VerifyUpdateSignature(publicKey, iniBytes, signatureText);
    if (check != SignatureCheck::Valid) {
        reason = DescribeSignatureCheck(check);
        return false;
    }
    if (!list.AllFilesHaveDigests()) {
        reason = "a listed file has no [Sha256] digest";
        return false;
    }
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
    HttpFileTransfer transfer(stallTime);
    return CheckForUpdate(urls, info, transfer);
}

bool CheckForUpdate(const SiteUrls& urls, UpdateInfo& info, HttpFileTransfer& transfer)
{
    const bool bSigned = !config::readText(config::kUpdateKey).empty();
    if (!bSigned) {
        UPDATE_LOG("updates are not signed: info_update_key is empty, so an update is installed unchecked");
    }
    // A signature left by an earlier run must never stand in for this run's.
    std::remove(kUpdateSignatureFile);
    if (urls.updateUrl.empty()) {
        return false;
    }
    bool downloaded = false;
    {
        if (!transfer.IsValid()) {
            return false;
        }
        UniqueFile file(std::fopen(kUpdateIniFile, "wb"));
        if (!file) {
            return false;
        }
        downloaded = transfer.Download(MakeRequestUrl(urls.updateUrl, kUpdateIniFile, MakeTimeStamp()), file.get());
        file.reset();
        if (downloaded && bSigned) {
            DownloadSignature(transfer, urls.updateUrl);
        }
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
    // update.ini and its signature never outlive the check, whatever they hold. The signature is checked
    // over the bytes read here, and the reader parses the same file.
    std::string iniBytes;
    const bool bHasIniBytes = ReadFileBytes(kUpdateIniFile, iniBytes);
    std::string signatureText;
    const bool bHasSignature = ReadFileBytes(kUpdateSignatureFile, signatureText);
    const CIni ini(kUpdateIniFile);
    std::remove(kUpdateIniFile);
    std::remove(kUpdateSignatureFile);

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
    UpdateFileList list;
    if (!bHasIniBytes || !ReadUpdateFileList(ini, list)) {
        return false;
    }
    const std::string keyText = config::readText(config::kUpdateKey);
    std::string reason;
    if (!keyText.empty() && !AcceptSignedUpdate(keyText, iniBytes, bHasSignature, signatureText, list, reason)) {
        UPDATE_LOG("update to %s refused before any download: %s", info.version.c_str(), reason.c_str());
        return false;
    }
    std::string nextKey;
    if (const char* nextKeyText = ini.GetValue(kUpdateKeySection, kUpdateKeyKey)) {
        std::string bytes;
        if (!DecodeUpdatePublicKey(nextKeyText, bytes)) {
            UPDATE_LOG("update to %s refused before any download: [UpdateKey] key is not the base64 of a "
                       "32-byte Ed25519 public key",
                       info.version.c_str());
            return false;
        }
        nextKey = nextKeyText;
    }
    // An update without files is still an update. The version text goes into each address as written in
    // update.ini, not in a normalised form.
    for (const std::string& name : list.files) {
        info.fileUrls[name] = urls.updateUrl + "/" + info.version + "/" + name;
    }
    info.files = std::move(list.files);
    info.fileDigests = std::move(list.digests);
    info.nextUpdateKey = std::move(nextKey);
    return true;
}

bool ParseUpdateIni()
{
    return ParseUpdateIni(SiteUrls::Instance(), UpdateInfo::Instance());
}

void FinishUpdate(UpdateInfo& info, bool storeVersion)
{
    const std::string nextKey = info.nextUpdateKey;
    info.ClearFiles();
    std::remove(kUpdateIniFile);
    std::remove(kUpdateSignatureFile);
    if (!storeVersion) {
        return;
    }
    // The key goes first. When a signed installation cannot store it, the version is not recorded either,
    // so the next start offers the same update, still signed with the key in place, and tries again; the
    // other way round would leave the installation at the new version with a key that no later update is
    // signed with. An unsigned installation whose cfgdata.s3db predates the key has no row to store it in:
    // it stays unsigned and records the version, or it would download this update at every start.
    if (!nextKey.empty() && !config::writeText(config::kUpdateKey, nextKey)) {
        if (!config::readText(config::kUpdateKey).empty()) {
            UPDATE_LOG("the key handed on by update %s could not be stored; the update is offered again",
                       info.version.c_str());
            return;
        }
        UPDATE_LOG("cfgdata.s3db has no info_update_key row to take the key handed on by update %s: updates "
                   "stay unsigned",
                   info.version.c_str());
    }
    // Not checked: a failed write only means the next start offers the update again.
    config::writeText(config::kAppVersion, info.version);
}

void FinishUpdate(bool storeVersion)
{
    FinishUpdate(UpdateInfo::Instance(), storeVersion);
}
