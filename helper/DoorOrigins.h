#pragma once

#include <set>
#include <string>
#include <vector>

// The web origins (scheme://host[:port]) whose pages may open the WebSocket door. A browser sends its page's
// origin in the handshake and no page can forge it, so this is what keeps pages of other sites from driving
// the player's cache. Origins are compared in their normal form: scheme and host in lower case, the scheme's
// default port left out.
class DoorOrigins
{
public:
    DoorOrigins() = default;
    // Every origin of the given addresses and of the extra list (origins or addresses separated by spaces or
    // commas). Texts that are not http or https addresses add nothing.
    DoorOrigins(const std::vector<std::string>& vecAddresses, const std::string& strExtra);

    // The installation's site addresses (the url_* keys of cfgdata.s3db) and the extra key door_origins.
    static DoorOrigins fromSettings();

    // The normal form of an address's origin, or "" when the text is not an http or https address with a
    // host. The page's Origin header goes through the same function.
    static std::string originOf(const std::string& strAddress);

    bool allows(const std::string& strOrigin) const;
    bool empty() const { return m_setOrigins.empty(); }
    const std::set<std::string>& origins() const { return m_setOrigins; }

private:
    std::set<std::string> m_setOrigins;
};
