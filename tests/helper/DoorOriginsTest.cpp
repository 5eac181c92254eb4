/*
 * Tests DoorOrigins. originOf reduces an address to its normal origin: scheme, host and any
 * non-default port, or empty text when the address has none. A DoorOrigins built from addresses
 * and an extra comma-separated list admits exactly those origins. The first suite is a table of
 * addresses and the origins they must give; the second checks the set that is built and what
 * allows() does with near misses.
 */
#include "DoorOrigins.h"

#include <ostream>

#include <gtest/gtest.h>

namespace {

// One row of the table: a case name used as the test suffix, the input text and the expected
// normal form.
struct OriginCase
{
    const char* szName;
    const char* szAddress;
    const char* szOrigin; // the normal form; "" when the text has no origin
};

void PrintTo(const OriginCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class OriginOfTest : public testing::TestWithParam<OriginCase>
{
};

TEST_P(OriginOfTest, AddressGivesItsOrigin)
{
    // Compares against the expected normal form; the "" cases must give an empty result.
    EXPECT_EQ(DoorOrigins::originOf(GetParam().szAddress), GetParam().szOrigin);
}

// Scheme and host are lowercased; port 80 for http and 443 for https is left out; user info, path
// and query are dropped; IPv6 brackets are kept. Other schemes, "null", a missing host, a
// non-numeric port or a space in the host all give "".
INSTANTIATE_TEST_SUITE_P(
    Addresses, OriginOfTest,
    testing::Values(OriginCase{"PageWithPort", "http://127.0.0.1:8480/game.html?server=2", "http://127.0.0.1:8480"},
                    OriginCase{"BrowserOrigin", "http://127.0.0.1:8480", "http://127.0.0.1:8480"},
                    OriginCase{"CaseOfSchemeAndHost", "HTTPS://Games.Example.ORG/zq/", "https://games.example.org"},
                    OriginCase{"DefaultPortLeftOut", "https://games.example.org:443/a", "https://games.example.org"},
                    OriginCase{"HttpDefaultPort", "http://games.example.org:80", "http://games.example.org"},
                    OriginCase{"OtherPortKept", "https://games.example.org:8443", "https://games.example.org:8443"},
                    OriginCase{"UserInfoDropped", "http://user:pw@site.example/x", "http://site.example"},
                    OriginCase{"Ipv6Literal", "http://[::1]:8480/x", "http://[::1]:8480"},
                    OriginCase{"QueryRightAfterHost", "http://site.example?x=1", "http://site.example"},
                    OriginCase{"NullOrigin", "null", ""}, OriginCase{"Empty", "", ""},
                    OriginCase{"OtherScheme", "file:///home/p/game.html", ""},
                    OriginCase{"NoHost", "http:///game.html", ""},
                    OriginCase{"PortNotANumber", "http://site.example:80a/", ""},
                    OriginCase{"SpaceInHost", "http://site .example/", ""}),
    [](const testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.szName); });

TEST(DoorOriginsTest, AdmitsTheOriginsOfTheAddressesAndOfTheExtraList)
{
    // Empty and unparsable addresses are skipped. The extra list is split on commas, each item
    // trimmed, and empty items dropped, so four origins remain.
    const DoorOrigins origins({"http://127.0.0.1:8480/mini.html", "", "https://pay.example/charge", "not an address"},
                              " https://cdn.example:8443/client/ ,http://other.example,, ");

    EXPECT_EQ(origins.origins(), (std::set<std::string>{"http://127.0.0.1:8480", "https://pay.example",
                                                        "https://cdn.example:8443", "http://other.example"}));
    EXPECT_TRUE(origins.allows("http://127.0.0.1:8480"));
    // allows normalises its argument first, so a different letter case and an explicit default
    // port still match.
    EXPECT_TRUE(origins.allows("HTTPS://PAY.EXAMPLE:443"));
    EXPECT_FALSE(origins.allows("http://127.0.0.1:8481"));
    // The same host and port under another scheme is a different origin.
    EXPECT_FALSE(origins.allows("https://127.0.0.1:8480"));
    EXPECT_FALSE(origins.allows("http://evil.example"));
    EXPECT_FALSE(origins.allows("null"));
    EXPECT_FALSE(origins.allows(""));
    // A default-built object admits nothing.
    EXPECT_TRUE(DoorOrigins().empty());
}

} // namespace
