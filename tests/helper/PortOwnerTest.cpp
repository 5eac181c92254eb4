/*
 * Tests ListeningPortOwner, first against a fixed table in the kernel's text format, then against
 * a socket the test itself listens on. The fixed rows cover a loopback listener, a wildcard
 * listener, a plain connection and a listener at another loopback address.
 */
#include "platform/PortOwner.h"

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::ListeningPortOwner;

namespace {

// Lines as the kernel writes them: port 8490 (0x212A) listened on by uid 1001 at 127.0.0.1, 8590 (0x218E)
// by uid 0 at any address, 843 (0x034B) only as a connection's local port, not listening.
const char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:212A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 6208 1\n"
    "   1: 00000000:218E 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 6209 1\n"
    "   2: 0100007F:034B 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1002        0 6210 1\n"
    "   3: 0200007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 6211 1\n";

TEST(PortOwnerTest, FindsTheOwnerOfTheListeningSocketOnLoopbackOrAnyAddress)
{
    EXPECT_EQ(ListeningPortOwner(8490, kTable), std::optional<uid_t>(1001));
    EXPECT_EQ(ListeningPortOwner(8590, kTable), std::optional<uid_t>(0));
    // Row 2 carries the port in hex, but its state field is 01 instead of the 0A of the listening
    // rows.
    EXPECT_EQ(ListeningPortOwner(843, kTable), std::nullopt) << "a connection is not a listener";
    EXPECT_EQ(ListeningPortOwner(80, kTable), std::nullopt) << "127.0.0.2 is not the service's address";
    EXPECT_EQ(ListeningPortOwner(8491, kTable), std::nullopt);
    // An empty table yields no owner rather than failing.
    EXPECT_EQ(ListeningPortOwner(8490, ""), std::nullopt);
}

TEST(PortOwnerTest, NamesTheUserOfARealListener)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port lets the kernel pick a free one, so the test never clashes with a running
    // service; getsockname then reads it back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The one-argument form reads the live table, whose owner should be this process's effective
    // uid.
    EXPECT_EQ(ListeningPortOwner(ntohs(address.sin_port)), std::optional<uid_t>(::geteuid()));
    ::close(fd);
}

} // namespace
