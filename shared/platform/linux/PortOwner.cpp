#include "platform/PortOwner.h"

#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr const char* kTcpTable = "/proc/net/tcp";
constexpr const char* kListenState = "0A";
constexpr const char* kLoopback = "0100007F"; // 127.0.0.1 as the table writes it
constexpr const char* kAnyAddress = "00000000";

} // namespace

std::optional<uid_t> ListeningPortOwner(uint16_t nPort)
{
    std::ifstream table(kTcpTable);
    std::stringstream text;
    text << table.rdbuf();
    return ListeningPortOwner(nPort, text.str());
}

std::optional<uid_t> ListeningPortOwner(uint16_t nPort, const std::string& strTable)
{
    // Each line: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...", the
    // addresses as ADDRESS:PORT in hexadecimal.
    std::istringstream lines(strTable);
    std::string strLine;
    std::getline(lines, strLine); // the header
    while (std::getline(lines, strLine)) {
        std::istringstream fields(strLine);
        std::string strSlot, strLocal, strRemote, strState, strQueues, strTimer, strRetransmits;
        unsigned long nUid = 0;
        if (!(fields >> strSlot >> strLocal >> strRemote >> strState >> strQueues >> strTimer >> strRetransmits >>
              nUid)) {
            continue;
        }
        const std::size_t nColon = strLocal.find(':');
        if (strState != kListenState || nColon == std::string::npos) {
            continue;
        }
        const std::string strAddress = strLocal.substr(0, nColon);
        if ((strAddress == kLoopback || strAddress == kAnyAddress) &&
            std::stoul(strLocal.substr(nColon + 1), nullptr, 16) == nPort) {
            return static_cast<uid_t>(nUid);
        }
    }
    return std::nullopt;
}

} // namespace platform
