#include "NavigationPolicy.h"

#include <cctype>
#include <cstring>

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (text.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool FindAfterMarker(const std::string& text, std::string& rest)
{
    const size_t position = text.find(NavigationPolicy::kGameMarker);
    if (position == std::string::npos) {
        return false;
    }
    rest = text.substr(position + std::strlen(NavigationPolicy::kGameMarker));
    return true;
}

} // namespace

NavigationDecision NavigationPolicy::Decide(const std::string& address, bool bOpenExternally, bool bHasParent)
{
    NavigationDecision decision;
    if (bOpenExternally) {
        decision.bCancel = true;
        decision.bOpenExternally = true;
        return decision;
    }
    if (StartsWithNoCase(address, kAppPrefix)) {
        decision.bAppCommand = true;
        decision.strAppCommand = address.substr(std::strlen(kAppPrefix));
        decision.bCancel = true;
    }
    std::string gameUrl;
    if (FindGameUrl(address, gameUrl) && bHasParent) {
        decision.bGameLink = true;
        decision.strGameUrl = gameUrl;
        decision.bCancel = true;
    }
    return decision;
}

bool NavigationPolicy::FindGameUrl(const std::string& address, std::string& gameUrl)
{
    return FindAfterMarker(address, gameUrl) || FindAfterMarker(PercentDecode(address), gameUrl);
}

bool NavigationPolicy::IsExternallyOpenable(const std::string& address)
{
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

std::string NavigationPolicy::PercentDecode(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool bEscape = text[i] == '%' && i + 2 < text.size();
        const int high = bEscape ? HexValue(text[i + 1]) : -1;
        const int low = bEscape ? HexValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}
