/*
 * Holds the starting content of table config and the two checks on what an operator supplies for
 * it: a version, and a site base that defaultConfigRows appends fixed paths to.
 */
#include "ConfigDefaults.h"

namespace zdb {

std::vector<ConfigRow> defaultConfigRows(const std::string& siteBase, const std::string& version)
{
    return {
        {"log_resdetail_open", 0, ""},
        {"info_app_version", 0, version},
        {"info_op_platform", 0, kDemoPlatform},
        {"url_api", 0, siteBase + "/api"},
        {"url_mini", 0, siteBase + "/mini.html"},
        {"url_game", 0, siteBase + "/game.html"},
        {"url_charge", 0, siteBase + "/charge.html"},
        {"url_call", 0, siteBase + "/call.html"},
        {"url_forum", 0, siteBase + "/forum.html"},
        // Unsigned until a public key is set (the build's ZQ_UPDATE_KEY, or zanthora-db set).
        {"info_update_key", 0, ""},
        {"door_origins", 0, ""},
    };
}

bool isThreePartVersion(const std::string& version)
{
    // parts counts dots plus one, and digitInPart tells whether the current part has a digit yet:
    // "1.2.10" ends with parts 3 and digitInPart true, "1..2" fails at the second dot, and "1.2."
    // fails at the end.
    int parts = 1;
    bool digitInPart = false;
    for (const char c : version) {
        if (c == '.') {
            if (!digitInPart) {
                return false;
            }
            ++parts;
            digitInPart = false;
        } else if (c >= '0' && c <= '9') {
            digitInPart = true;
        } else {
            return false;
        }
    }
    return parts == 3 && digitInPart;
}

std::string normalizedSiteBase(const std::string& address)
{
    std::string::size_type hostStart = 0;
    // rfind at position 0 matches only a prefix; hostStart is that prefix's length, where the host
    // must begin.
    if (address.rfind("http://", 0) == 0) {
        hostStart = 7;
    } else if (address.rfind("https://", 0) == 0) {
        hostStart = 8;
    } else {
        return std::string();
    }
    for (const char c : address) {
        // Control characters and spaces have no place in an address the launcher sends out.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            return std::string();
        }
    }
    std::string base = address;
    while (base.size() > hostStart && base.back() == '/') {
        base.pop_back();
    }
    if (base.size() == hostStart || base[hostStart] == '/') {
        return std::string();
    }
    return base;
}

} // namespace zdb
