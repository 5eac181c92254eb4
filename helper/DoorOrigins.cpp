/*
 * Builds a set of normalized web origins from site addresses and a free-form extra list, and tests
 * a page's origin against that set. originOf reduces an http or https address to its scheme, its
 * lower-cased host and any non-default port. The constructor passes every configured text through
 * originOf, and allows passes the tested origin through it too, so both sides compare in the same
 * form. fromSettings reads the addresses and the extra list from the configuration before
 * constructing.
 */
#include "DoorOrigins.h"

#include <cctype>

#include "config/ConfigStore.h"

namespace {

std::string lowerCase(std::string strText)
{
    for (char& c : strText) {
        // The cast to unsigned char keeps bytes above 0x7f from reaching tolower as negative
        // values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return strText;
}

bool allDigits(const std::string& strText)
{
    // Only the length is checked here: empty text and text of more than five characters are
    // refused.
    if (strText.empty() || strText.size() > 5) {
        return false;
    }
    for (const char c : strText) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

DoorOrigins::DoorOrigins(const std::vector<std::string>& vecAddresses, const std::string& strExtra)
{
    for (const std::string& strAddress : vecAddresses) {
        const std::string strOrigin = originOf(strAddress);
        if (!strOrigin.empty()) {
            m_setOrigins.insert(strOrigin);
        }
    }
    std::string strPiece;
    // The loop runs one step past the end with a pretend space, so the last piece is flushed: for
    // "a,b" the step at i=3 adds "b". Repeated separators yield empty pieces, and originOf returns
    // "" for those.
    for (size_t i = 0; i <= strExtra.size(); ++i) {
        const char c = i < strExtra.size() ? strExtra[i] : ' ';
        if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
            const std::string strOrigin = originOf(strPiece);
            if (!strOrigin.empty()) {
                m_setOrigins.insert(strOrigin);
            }
            strPiece.clear();
        } else {
            strPiece += c;
        }
    }
}

DoorOrigins DoorOrigins::fromSettings()
{
    const char* const aKeys[] = {config::kUrlApi,    config::kUrlMini, config::kUrlGame,
                                 config::kUrlCharge, config::kUrlCall, config::kUrlForum};
    std::vector<std::string> vecAddresses;
    for (const char* szKey : aKeys) {
        vecAddresses.push_back(config::readText(szKey));
    }
    return DoorOrigins(vecAddresses, config::readText(config::kDoorOrigins));
}

std::string DoorOrigins::originOf(const std::string& strAddress)
{
    const size_t nSchemeEnd = strAddress.find("://");
    if (nSchemeEnd == std::string::npos) {
        return std::string();
    }
    const std::string strScheme = lowerCase(strAddress.substr(0, nSchemeEnd));
    if (strScheme != "http" && strScheme != "https") {
        return std::string();
    }
    const size_t nAuthorityStart = nSchemeEnd + 3;
    // The authority runs to the first '/', '?' or '#', or to the end of the text when there is
    // none.
    const size_t nAuthorityEnd = strAddress.find_first_of("/?#", nAuthorityStart);
    std::string strAuthority = strAddress.substr(
        nAuthorityStart, nAuthorityEnd == std::string::npos ? std::string::npos : nAuthorityEnd - nAuthorityStart);
    // A user name and password before the host are no part of the origin.
    const size_t nAt = strAuthority.rfind('@');
    if (nAt != std::string::npos) {
        strAuthority.erase(0, nAt + 1);
    }
    for (const char c : strAuthority) {
        // Any space, control character or DEL in the authority rejects the whole address.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            return std::string();
        }
    }
    std::string strHost = strAuthority;
    std::string strPort;
    // The port follows the last colon, unless that colon is inside an IPv6 literal's brackets.
    const size_t nColon = strAuthority.rfind(':');
    // For "[::1]:8080" the port is 8080. For "[::1]" the ']' lies after the last colon, so the
    // whole text stays the host.
    if (nColon != std::string::npos && strAuthority.find(']', nColon) == std::string::npos) {
        strHost = strAuthority.substr(0, nColon);
        strPort = strAuthority.substr(nColon + 1);
        if (!strPort.empty() && !allDigits(strPort)) {
            return std::string();
        }
    }
    if (strHost.empty()) {
        return std::string();
    }
    // Leading zeros are dropped but one digit is always kept: "0080" becomes "80", and "000"
    // becomes "0".
    while (strPort.size() > 1 && strPort[0] == '0') {
        strPort.erase(0, 1);
    }
    const bool bDefaultPort = (strScheme == "http" && strPort == "80") || (strScheme == "https" && strPort == "443");
    if (strPort.empty() || bDefaultPort) {
        return strScheme + "://" + lowerCase(strHost);
    }
    return strScheme + "://" + lowerCase(strHost) + ":" + strPort;
}

bool DoorOrigins::allows(const std::string& strOrigin) const
{
    // An Origin value that is not an http or https address, such as "null", normalizes to "" and
    // is never allowed.
    const std::string strNormal = originOf(strOrigin);
    return !strNormal.empty() && m_setOrigins.count(strNormal) > 0;
}
