#include "NavigationPolicy.h"

#include <gtest/gtest.h>

namespace {

struct PolicyCase
{
    const char* name;
    std::string address;
    bool bOpenExternally;
    bool bHasParent;
    // expected
    bool bCancel;
    bool bExternal;
    bool bApp;
    std::string app;
    bool bGame;
    std::string game;
};

void PrintTo(const PolicyCase& c, std::ostream* os)
{
    *os << c.name;
}

class NavigationPolicyTest : public ::testing::TestWithParam<PolicyCase>
{
};

TEST_P(NavigationPolicyTest, Decides)
{
    const PolicyCase& c = GetParam();
    const NavigationDecision d = NavigationPolicy::Decide(c.address, c.bOpenExternally, c.bHasParent);
    EXPECT_EQ(d.bCancel, c.bCancel);
    EXPECT_EQ(d.bOpenExternally, c.bExternal);
    EXPECT_EQ(d.bAppCommand, c.bApp);
    EXPECT_EQ(d.strAppCommand, c.app);
    EXPECT_EQ(d.bGameLink, c.bGame);
    EXPECT_EQ(d.strGameUrl, c.game);
}

const std::string kG = "http://game.test/play?s=1";

const PolicyCase kCases[] = {
    // name, address, external, parent | cancel, external, app, app text, game, game address
    {"Ordinary", "http://site.test/page", false, true, false, false, false, "", false, ""},
    {"AppLowerCase", "app:run", false, true, true, false, true, "run", false, ""},
    {"AppMixedCase", "ApP:Do/It now", false, true, true, false, true, "Do/It now", false, ""},
    {"AppCapitalsNothingAfter", "APP:", false, true, true, false, true, "", false, ""},
    {"AppNotAtStart", "http://site.test/app:x", false, true, false, false, false, "", false, ""},
    {"ShorterThanApp", "ap", false, true, false, false, false, "", false, ""},
    {"MarkerAsLink", "client://loadgame|" + kG, false, true, true, false, false, "", true, kG},
    {"MarkerNothingAfter", "client://loadgame|", false, true, true, false, false, "", true, ""},
    {"MarkerInQuery", "http://site.test/l?go=client://loadgame|" + kG, false, true, true, false, false, "", true, kG},
    {"MarkerFirstOccurrence", "client://loadgame|a client://loadgame|b", false, true, true, false, false, "", true,
     "a client://loadgame|b"},
    {"MarkerPipeEncoded", "http://site.test/l?go=client://loadgame%7C" + kG, false, true, true, false, false, "", true,
     kG},
    {"MarkerPipeEncodedLowerHex", "http://site.test/l?go=client://loadgame%7c" + kG, false, true, true, false, false,
     "", true, kG},
    {"MarkerFullyEncoded", "http://site.test/l?go=client%3A%2F%2Floadgame%7Chttp%3A%2F%2Fg.test%2F%3Fa%3D1", false,
     true, true, false, false, "", true, "http://g.test/?a=1"},
    {"MarkerInCapitals", "CLIENT://LOADGAME|" + kG, false, true, false, false, false, "", false, ""},
    {"MarkerInCapitalsInQuery", "http://site.test/l?go=Client://LoadGame|" + kG, false, true, false, false, false, "",
     false, ""},
    {"MarkerWithoutParentGoesOn", "client://loadgame|" + kG, false, false, false, false, false, "", false, ""},
    {"AppThenMarker", "app:x?client://loadgame|" + kG, false, true, true, false, true, "x?client://loadgame|" + kG,
     true, kG},
    {"AppThenMarkerWithoutParent", "app:client://loadgame|" + kG, false, false, true, false, true,
     "client://loadgame|" + kG, false, ""},
    {"ExternalControlOrdinary", "http://site.test/page", true, false, true, true, false, "", false, ""},
    {"ExternalControlBeforeAppAndMarker", "app:client://loadgame|" + kG, true, true, true, true, false, "", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Addresses, NavigationPolicyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST(NavigationPolicyExternal, OnlyWebAddressesLeaveForTheDesktop)
{
    const struct
    {
        const char* address;
        bool bOpenable;
    } cases[] = {
        {"http://site.test/", true},
        {"https://site.test/a?b=c", true},
        {"HTTPS://SITE.TEST/", true},
        {"file:///etc/passwd", false},
        {"ftp://site.test/", false},
        {"mailto:a@site.test", false},
        {"javascript:alert(1)", false},
        {"app:run", false},
        {"client://loadgame|http://site.test/", false},
        {"httpx://site.test/", false},
        {" http://site.test/", false},
        {"http:", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NavigationPolicy::IsExternallyOpenable(c.address), c.bOpenable) << c.address;
    }
}

TEST(NavigationPolicyDecode, DecodesOnlyCompleteEscapes)
{
    const struct
    {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"%41%62", "Ab"},     {"a%7cb%7Cc", "a|b|c"}, {"100%", "100%"},    {"%4", "%4"},
        {"%zz%4g", "%zz%4g"}, {"%%41", "%A"},         {"%E4%B8%AD", "中"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NavigationPolicy::PercentDecode(c.text), c.decoded) << c.text;
    }
}

} // namespace
