#pragma once

#include <string>
#include <vector>

namespace zdb {

// The site of the bundled demo game server and the version a fresh installation starts from.
constexpr const char* kDemoSiteBase = "http://127.0.0.1:8480";
constexpr const char* kInitialVersion = "1.0.0";
constexpr const char* kDemoPlatform = "demo";

// One row of table config.
struct ConfigRow
{
    std::string key;
    long long valueInt;
    std::string valueText;
};

// Every key the programs read, with its starting value, in the order they are stored. The addresses
// hang off siteBase (no trailing '/').
std::vector<ConfigRow> defaultConfigRows(const std::string& siteBase, const std::string& version);

// True for a version of three dot-separated numbers, such as 1.2.10.
bool isThreePartVersion(const std::string& version);
// The base address with its trailing '/' removed, or empty when it is not an http or https address
// with a host.
std::string normalizedSiteBase(const std::string& address);

} // namespace zdb
