#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "HttpFileTransfer.h"

class SiteUrls;
class UpdateInfo;

// The update check: fetch update.ini from the update address, compare its version with the installed
// one (configuration key info_app_version) and, when the server's is higher, list the files to download.
// Every failure means "no update". With a public key in info_update_key the update must also be signed
// (see UpdateSignature.h); a refused signed update is the one failure that leaves a log line, and a
// start without a key logs that updates are not signed.

constexpr const char* kUpdateIniFile = "update.ini";

// Local time as "%04d%02d%02d%02d%02d%02d " (year, month, day, hour, minute, second): 14 digits and a
// trailing space, 15 characters. Sent as the query value v so that requests of different seconds differ.
std::string MakeTimeStamp();
std::string MakeTimeStamp(std::time_t when);

// "<base>/<fileName>?v=<stamp>" with the stamp percent-encoded: an address may not hold a raw space, so
// the trailing space travels as %20 and the server still receives the stamp with its space.
std::string MakeRequestUrl(const std::string& base, const std::string& fileName, const std::string& stamp);

// Downloads update.ini from urls.updateUrl into the working folder (and, with a key installed,
// update.ini.sig from beside it) and parses it into info. True only when an update is due and info lists
// its files.
bool CheckForUpdate(const SiteUrls& urls, UpdateInfo& info,
                    std::chrono::seconds stallTime = HttpFileTransfer::kDefaultStallTime);
// The same over a transfer of the caller's, so that update.ini may come over the connection that brought
// the platform file.
bool CheckForUpdate(const SiteUrls& urls, UpdateInfo& info, HttpFileTransfer& transfer);
// The same on SiteUrls::Instance() and UpdateInfo::Instance().
bool CheckForUpdate();

// Reads update.ini and update.ini.sig of the working folder and deletes both before any check. Stores the
// server's version in info.version even when a later step fails; fills the file list, addresses, digests
// and the next key only when an update is due, every listed name and digest is acceptable and, with a key
// installed, the signature verifies and every listed file has a digest.
bool ParseUpdateIni(const SiteUrls& urls, UpdateInfo& info);
bool ParseUpdateIni();

// The end of an update download, successful or not: forgets the file list, deletes a left-over
// update.ini and its signature and, when storeVersion is set, records the next key the update hands on
// (when it names one) and info.version as the installed version.
void FinishUpdate(UpdateInfo& info, bool storeVersion);
void FinishUpdate(bool storeVersion);
