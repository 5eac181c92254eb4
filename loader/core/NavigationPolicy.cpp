/*
 * Decides what the web control does with each navigation and checks the addresses involved. Decide
 * applies its rules in a fixed order to one NavigationDecision: an externally opening control and
 * local files end the decision at once. The app prefix and game marker add to the decision, and
 * the local-page rule looks only at what is still uncancelled. FindGameUrl finds the marker in
 * raw, partly encoded or decoded text, IsGameAddress checks what follows it by scheme, allowed
 * bytes and authority, and LoggableText bounds any address written into a refusal.
 */
#include "NavigationPolicy.h"

#include <cctype>
#include <cstring>

namespace {

// Compares byte by byte after lowering both sides, so only ASCII letters match regardless of case;
// a text shorter than the prefix fails before any byte is read.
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

// -1 marks a byte that is not a hexadecimal digit; callers test for it before combining two
// digits.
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

// Uses the first occurrence of the marker; rest is empty when the marker ends the text.
bool FindAfterMarker(const std::string& text, std::string& rest)
{
    const size_t position = text.find(NavigationPolicy::kGameMarker);
    if (position == std::string::npos) {
        return false;
    }
    rest = text.substr(position + std::strlen(NavigationPolicy::kGameMarker));
    return true;
}

// A page's text in a log line: one line, of bounded length.
std::string LoggableText(const std::string& text)
{
    // Cuts at 300 bytes and turns every control byte (below 0x20, and DEL) into '?', so a line
    // feed in an address cannot start a separate log line; a trailing "..." shows the cut.
    constexpr size_t kMaxLength = 300;
    std::string shown = text.substr(0, kMaxLength);
    for (char& c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            c = '?';
        }
    }
    if (text.size() > kMaxLength) {
        shown += "...";
    }
    return shown;
}

// Characters an address may hold as they are, besides letters, digits and percent escapes (RFC 3986's
// unreserved, sub-delims, gen-delims).
bool IsAddressCharacter(unsigned char c)
{
    if (c >= 0x80) {
        return true;
    }
    // The c != 0 test is needed because strchr also finds the terminating zero, which would
    // otherwise let a zero byte through.
    return std::isalnum(c) != 0 || (c != 0 && std::strchr("-._~!$&'()*+,;=:/?#[]@", c) != nullptr);
}

bool IsPort(const std::string& text)
{
    // Allowing at most five digits keeps stoul in range before the 65535 check: "65535" passes,
    // "65536" and "123456" fail, and an empty port (as in "host:") fails too.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return std::stoul(text) <= 65535;
}

// host, [v6 host] or either with ":port"; the host is not empty.
bool IsHostAndPort(const std::string& hostPort)
{
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        // close == 1 is "[]", a bracketed host with nothing inside; after ']' only nothing or
        // ":port" may follow.
        if (close == std::string::npos || close == 1) {
            return false;
        }
        const std::string rest = hostPort.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
    }
    // The host ends at the first ':', so "a:b:c" leaves "b:c" as the port, which fails IsPort;
    // brackets outside the bracketed form are refused.
    const size_t colon = hostPort.find(':');
    const std::string host = hostPort.substr(0, colon);
    if (host.empty() || host.find_first_of("[]") != std::string::npos) {
        return false;
    }
    return colon == std::string::npos || IsPort(hostPort.substr(colon + 1));
}

} // namespace

NavigationDecision NavigationPolicy::Decide(const std::string& address, bool bOpenExternally, bool bHasParent,
                                            NavigationSource source)
{
    NavigationDecision decision;
    if (bOpenExternally) {
        decision.bCancel = true;
        decision.bOpenExternally = true;
        return decision;
    }
    // A file: address is refused only when a page or a local page asked for it; the launcher
    // itself may still load one.
    if (source != NavigationSource::Launcher && StartsWithNoCase(address, "file:")) {
        decision.bCancel = true;
        decision.refusal = "web control: a page may not open a local file: " + LoggableText(address);
        return decision;
    }
    // There is no return here, so an app address is still examined for the game marker; since it
    // is already cancelled, the local-page rule below leaves it alone.
    if (StartsWithNoCase(address, kAppPrefix)) {
        decision.bAppCommand = true;
        decision.appCommand = address.substr(std::strlen(kAppPrefix));
        decision.bCancel = true;
    }
    std::string gameUrl;
    // Without a parent window the marker changes nothing, and the address goes on to load unless
    // an earlier step cancelled it.
    if (FindGameUrl(address, gameUrl) && bHasParent) {
        decision.bCancel = true;
        if (IsGameAddress(gameUrl)) {
            decision.bGameLink = true;
            decision.gameUrl = gameUrl;
        } else {
            decision.refusal =
                "web control: game address refused (not an absolute http or https address): " + LoggableText(gameUrl);
        }
    }
    // Because this tests bCancel, commands and game links a local page asked for survive; only
    // what would really load is refused.
    if (source == NavigationSource::LocalPage && !decision.bCancel) {
        decision.bCancel = true;
        decision.refusal = "web control: a local page may not open another page: " + LoggableText(address);
    }
    return decision;
}

bool NavigationPolicy::IsGameAddress(const std::string& address)
{
    size_t authorityStart = 0;
    if (StartsWithNoCase(address, "http://")) {
        authorityStart = 7;
    } else if (StartsWithNoCase(address, "https://")) {
        authorityStart = 8;
    } else {
        return false;
    }
    // The whole address is scanned, scheme included. Each '%' must be followed by two hex digits,
    // which the loop then skips, so "%2" at the end or "%zz" fails.
    for (size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c == '%') {
            if (i + 2 >= address.size() || HexValue(address[i + 1]) < 0 || HexValue(address[i + 2]) < 0) {
                return false;
            }
            i += 2;
        } else if (!IsAddressCharacter(c)) {
            return false;
        }
    }
    const size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    const std::string authority = address.substr(
        authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    const size_t at = authority.rfind('@');
    return IsHostAndPort(at == std::string::npos ? authority : authority.substr(at + 1));
}

bool NavigationPolicy::FindGameUrl(const std::string& address, std::string& gameUrl)
{
    if (FindAfterMarker(address, gameUrl)) {
        return true;
    }
    // The engine writes the marker's "|" as "%7C" in an address of the marker's own scheme; the game
    // address after it is kept as it is.
    const std::string encodedMarker = std::string(kGameMarker).substr(0, std::strlen(kGameMarker) - 1);
    // encodedMarker is the marker without its final '|'. Each occurrence is tried in turn until
    // one is followed by "%7C" or "%7c", and the game address starts after those three bytes.
    for (size_t at = address.find(encodedMarker); at != std::string::npos; at = address.find(encodedMarker, at + 1)) {
        const size_t escape = at + encodedMarker.size();
        if (address.compare(escape, 2, "%7") == 0 && escape + 2 < address.size() &&
            (address[escape + 2] == 'C' || address[escape + 2] == 'c')) {
            gameUrl = address.substr(escape + 3);
            return true;
        }
    }
    // This last resort searches the fully decoded text, so gameUrl comes out decoded here, unlike
    // in the two earlier cases.
    return FindAfterMarker(PercentDecode(address), gameUrl);
}

bool NavigationPolicy::IsExternallyOpenable(const std::string& address)
{
    // Only the scheme prefix is tested; nothing else in the address is checked.
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

std::string NavigationPolicy::PercentDecode(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more bytes after '%'; a '%' among the last two bytes, or one
        // followed by non-hex characters, is copied as it is.
        const bool bEscape = text[i] == '%' && i + 2 < text.size();
        const int high = bEscape ? HexValue(text[i + 1]) : -1;
        const int low = bEscape ? HexValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            // For "%2F", high 2 and low 15 give 47, the byte '/'; any byte value can come out,
            // zero included.
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}
