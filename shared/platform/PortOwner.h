#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// Who holds a listening TCP port on this machine: the owner (user id) of the socket listening on the port
// at 127.0.0.1 or at any address, read from the kernel's table (/proc/net/tcp, or the text given).
// Nothing when no such socket is listed.
std::optional<uid_t> ListeningPortOwner(uint16_t port);
std::optional<uid_t> ListeningPortOwner(uint16_t port, const std::string& table);

} // namespace platform
