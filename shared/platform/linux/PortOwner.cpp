/*
 * Finds the user that owns a TCP socket listening on a given port at the IPv4 loopback or wildcard
 * address. The one-argument overload reads the whole kernel table into a string and hands it to
 * the parsing overload, which can also be given table text directly. The first matching line
 * decides; no match gives nullopt.
 */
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

std::optional<uid_t> ListeningPortOwner(uint16_t port)
{
    std::ifstream table(kTcpTable);
    std::stringstream text;
    text << table.rdbuf();
    return ListeningPortOwner(port, text.str());
}

std::optional<uid_t> ListeningPortOwner(uint16_t port, const std::string& table)
{
    // Each line: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...", the
    // addresses as ADDRESS:PORT in hexadecimal.
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        // A line with fewer than eight readable fields is skipped rather than ending the scan.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        const std::size_t colon = local.find(':');
        if (state != kListenState || colon == std::string::npos) {
            continue;
        }
        const std::string address = local.substr(0, colon);
        // Example: local "0100007F:1F90" in state "0A" has port 0x1F90 = 8080, so a call for port
        // 8080 returns that line's uid.
        if ((address == kLoopback || address == kAnyAddress) &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            return static_cast<uid_t>(uid);
        }
    }
    return std::nullopt;
}

} // namespace platform
