// The platform file and update.ini through the update decision. The platform file is read the way the
// launcher reads it for its update address (section URL, key url_update); update.ini then goes through
// ParseUpdateIni against one of several installed versions in cfgdata.s3db. The outcome is compared with
// the decision's rules applied to what CIni reads from the same bytes: three dot-separated numbers on
// each side, compared major, minor, patch; an update only when the server's is higher; every listed name
// inside the installation folder; every digest 64 hex digits; addresses "<update address>/<version>/<name>".
//
// Input: one byte (modulo 5: the installed version), one byte L, L bytes of platform file (L = 0: no
// platform file, and a fixed update address), then update.ini.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "CIni.h"
#include "FuzzSupport.h"
#include "SiteUrls.h"
#include "UpdateCheck.h"
#include "UpdateInfo.h"

namespace {

constexpr const char* kFixedUpdateUrl = "http://127.0.0.1:9/update";
// Installed versions; null stands for a configuration without the row.
const char* const kInstalled[] = {"1.2.3", "0.0.9", "2.0", nullptr, " 1.-2.+3x"};

void execSql(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) {
        fuzzsupport::fail("execSql", file + ": " + sql, __FILE__, __LINE__);
    }
}

// One installation folder per installed version, each with its cfgdata.s3db.
const std::vector<std::string>& installationFolders()
{
    static const std::vector<std::string> s_folders = [] {
        const std::string& scratch = fuzzsupport::enterScratchFolder();
        std::vector<std::string> folders;
        for (std::size_t i = 0; i < std::size(kInstalled); ++i) {
            const std::string folder = scratch + "/installed" + std::to_string(i);
            if (::mkdir(folder.c_str(), 0755) != 0) {
                fuzzsupport::fail("mkdir", folder, __FILE__, __LINE__);
            }
            std::string sql = "CREATE TABLE config(_ID INTEGER PRIMARY KEY, key TEXT NOT NULL, value_i INTEGER NOT "
                              "NULL, value_s TEXT NOT NULL);";
            if (kInstalled[i] != nullptr) {
                sql += "INSERT INTO config(key, value_i, value_s) VALUES('info_app_version', 0, '" +
                       std::string(kInstalled[i]) + "');";
            }
            execSql(folder + "/cfgdata.s3db", sql);
            folders.push_back(folder);
        }
        return folders;
    }();
    return s_folders;
}

bool parseVersion(const std::string& text, std::array<long long, 3>& numbers)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text + ".") {
        if (c == '.') {
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (pieces.size() != 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        numbers[i] = std::strtoll(pieces[i].c_str(), nullptr, 10);
    }
    return true;
}

bool nameInsideFolder(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos || name[0] == '/' || name[0] == '\\') {
        return false;
    }
    const auto c = static_cast<unsigned char>(name[0]);
    if (name.size() >= 2 && name[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        return false;
    }
    std::string piece;
    for (const char ch : name + "/") {
        if (ch == '/' || ch == '\\') {
            if (piece == "..") {
                return false;
            }
            piece.clear();
        } else {
            piece += ch;
        }
    }
    return true;
}

bool lowerDigest(const std::string& text, std::string& digest)
{
    if (text.size() != 64) {
        return false;
    }
    digest.clear();
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            digest += ch;
        } else if ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')) {
            digest += static_cast<char>(ch | 0x20);
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> entries(const CIni& ini, const char* section)
{
    std::vector<std::pair<std::string, std::string>> list;
    std::string key;
    std::string value;
    for (int i = 0; i < ini.GetKeyCount(section); ++i) {
        if (ini.GetEntryAt(section, i, key, value)) {
            list.emplace_back(key, value);
        }
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string>& folders = installationFolders();
    fuzzsupport::InputReader input(data, size);
    const std::size_t installed = input.byte() % folders.size();
    const std::string platform = input.bytes(input.byte());
    const std::string updateIni = input.rest();
    // Described only when a property fails.
    const auto what = [&] {
        return "installed " + std::to_string(installed) + " platform \"" + fuzzsupport::printable(platform) +
               "\" update.ini \"" + fuzzsupport::printable(updateIni) + "\"";
    };
    if (::chdir(folders[installed].c_str()) != 0) {
        fuzzsupport::fail("chdir", folders[installed], __FILE__, __LINE__);
    }

    SiteUrls urls;
    if (platform.empty()) {
        urls.updateUrl = kFixedUpdateUrl;
    } else {
        fuzzsupport::writeBytes("platform.ini", platform);
        const CIni platformIni("platform.ini");
        const char* updateUrl = platformIni.GetValue("URL", "url_update");
        if (updateUrl != nullptr) {
            urls.updateUrl = updateUrl;
        }
    }

    // The same bytes under another name: what the reader makes of them, for the expected outcome.
    fuzzsupport::writeBytes("expected.ini", updateIni);
    const CIni ini("expected.ini");
    fuzzsupport::writeBytes(kUpdateIniFile, updateIni);
    UpdateInfo info;
    info.files = {"left over"};
    const bool update = ParseUpdateIni(urls, info);

    FUZZ_CHECK(!fuzzsupport::exists(kUpdateIniFile), what() + ": update.ini was kept");
    const char* serverText = ini.GetValue("Version", "version");
    if (serverText != nullptr) {
        FUZZ_CHECK(info.version == serverText, what());
    }

    std::array<long long, 3> server{};
    std::array<long long, 3> current{};
    const bool due = serverText != nullptr && parseVersion(serverText, server) && kInstalled[installed] != nullptr &&
                     parseVersion(kInstalled[installed], current) && !urls.updateUrl.empty() && server > current;
    bool listAcceptable = true;
    std::vector<std::string> files;
    for (const auto& entry : entries(ini, "UpdateFiles")) {
        listAcceptable = listAcceptable && nameInsideFolder(entry.second);
        files.push_back(entry.second);
    }
    std::map<std::string, std::string> digests;
    for (const auto& entry : entries(ini, "Sha256")) {
        std::string digest;
        listAcceptable = listAcceptable && lowerDigest(entry.second, digest);
        digests[entry.first] = digest;
    }
    FUZZ_CHECK(update == (due && listAcceptable), what() + (update ? ": update" : ": no update"));

    if (!update) {
        FUZZ_CHECK(info.files.empty() && info.fileUrls.empty() && info.fileDigests.empty(), what());
        return 0;
    }
    FUZZ_CHECK(info.files == files, what());
    for (const std::string& name : files) {
        FUZZ_CHECK(info.fileUrls.at(name) == urls.updateUrl + "/" + info.version + "/" + name, what());
        const auto digest = digests.find(name);
        FUZZ_CHECK(info.GetFileDigest(name) == (digest == digests.end() ? std::string() : digest->second), what());
    }
    FUZZ_CHECK(info.fileUrls.size() <= files.size() && info.fileDigests.size() <= info.fileUrls.size(), what());
    return 0;
}
