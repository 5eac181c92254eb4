#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>

namespace testsupport {

// 127.0.0.1:nPort as the socket calls take it.
inline sockaddr_in loopbackAddress(uint16_t nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace testsupport
