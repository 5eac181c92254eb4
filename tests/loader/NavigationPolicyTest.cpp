#include "NavigationPolicy.h"

#include <gtest/gtest.h>

namespace {

// The first fields are Decide's inputs and name the case; the rest are the expected decision
// fields, compared one by one.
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

// gtest prints a parameter through PrintTo, so a failure names the case instead of dumping every
// field.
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
    // Three-argument form, without a source; the source-specific rules are tested further down.
    const NavigationDecision d = NavigationPolicy::Decide(c.address, c.bOpenExternally, c.bHasParent);
    EXPECT_EQ(d.bCancel, c.bCancel);
    EXPECT_EQ(d.bOpenExternally, c.bExternal);
    EXPECT_EQ(d.bAppCommand, c.bApp);
    EXPECT_EQ(d.appCommand, c.app);
    EXPECT_EQ(d.bGameLink, c.bGame);
    EXPECT_EQ(d.gameUrl, c.game);
}

// The game address carries a query, so the cases also check that text after the marker keeps its
// query intact.
const std::string kG = "http://game.test/play?s=1";

// The table shows these rules. The app prefix matches in any case, but only at the start, and its
// text is kept verbatim. The marker is case-sensitive, found anywhere, first occurrence only, and
// everything after it is kept. An encoded "%7C" pipe in either hex case counts as the marker; a
// fully encoded marker is decoded once, while plain marker text keeps its escapes. Without a
// parent the marker is ignored but app still applies. The external flag overrides both app and
// marker.
const PolicyCase kCases[] = {
    // name, address, external, parent | cancel, external, app, app text, game, game address
    {"Ordinary", "http://site.test/page", false, true, false, false, false, "", false, ""},
    {"AppLowerCase", "app:run", false, true, true, false, true, "run", false, ""},
    {"AppMixedCase", "ApP:Do/It now", false, true, true, false, true, "Do/It now", false, ""},
    {"AppCapitalsNothingAfter", "APP:", false, true, true, false, true, "", false, ""},
    {"AppNotAtStart", "http://site.test/app:x", false, true, false, false, false, "", false, ""},
    {"ShorterThanApp", "ap", false, true, false, false, false, "", false, ""},
    {"MarkerAsLink", "client://loadgame|" + kG, false, true, true, false, false, "", true, kG},
    {"MarkerNothingAfterIsRefused", "client://loadgame|", false, true, true, false, false, "", false, ""},
    {"MarkerInQuery", "http://site.test/l?go=client://loadgame|" + kG, false, true, true, false, false, "", true, kG},
    {"MarkerFirstOccurrence", "client://loadgame|" + kG + "&next=client://loadgame%7Cb", false, true, true, false,
     false, "", true, kG + "&next=client://loadgame%7Cb"},
    {"MarkerPipeEncoded", "http://site.test/l?go=client://loadgame%7C" + kG, false, true, true, false, false, "", true,
     kG},
    {"MarkerPipeEncodedLowerHex", "http://site.test/l?go=client://loadgame%7c" + kG, false, true, true, false, false,
     "", true, kG},
    {"MarkerPipeEncodedInItsOwnScheme", "client://loadgame%7Chttp://g.test/a%20b?c=%7C", false, true, true, false,
     false, "", true, "http://g.test/a%20b?c=%7C"},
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

// The case name becomes the test name, so names must be unique and contain only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Addresses, NavigationPolicyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

// What a page may hand over as the game address, written after the marker as a link, inside a web address
// with the marker's "|" encoded, and with the marker in capitals (then it is no marker at all).
TEST(NavigationPolicyGameAddress, OnlyAbsoluteWebAddressesAreHandedOver)
{
    const struct
    {
        const char* target;
        bool bAccepted;
    } cases[] = {
        {"http://g.test/play?s=1&t=2", true},
        {"https://g.test:8443/p#f", true},
        {"HTTPS://G.TEST/", true},
        {"http://127.0.0.1:8480/game.html", true},
        {"http://[::1]:8480/game.html", true},
        {"http://player@g.test/", true},
        {"http://g.test/\xe6\xb8\xb8", true},
        {"/etc/passwd", false},
        {"file:///etc/os-release", false},
        {"FILE:///etc/passwd", false},
        {"file://localhost/etc/passwd", false},
        {"javascript:alert(document.cookie)", false},
        {"JavaScript:alert(1)//http://g.test/", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"data:text/html;base64,PGI+eDwvYj4=", false},
        {"game.html", false},
        {"../game.html", false},
        {"//g.test/play", false},
        {"g.test/play", false},
        {"127.0.0.1:8480/game.html", false},
        {"ftp://g.test/", false},
        {"about:blank", false},
        {"", false},
        {"http:", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"http:g.test/play", false},
        {"http:\\\\g.test\\play", false},
        {"http://g.test\\@evil.test/", false},
        {" http://g.test/", false},
        {"http://g.test/a b", false},
        {"http://g.test/\nx", false},
        {"http://g.test/%zz", false},
        {"http://g.test/%4", false},
        {"http://g.test:99999/", false},
        {"http://g.test:80x/", false},
        {"http://:80/", false},
        {"http://[::1/", false},
        {"http://g.test/\"quoted\"", false},
        {"http://g.test/<b>", false},
    };
    // Each target is checked on its own and then embedded three ways. All three must agree with
    // IsGameAddress, so acceptance does not depend on how the marker was written.
    for (const auto& c : cases) {
        const std::string target = c.target;
        EXPECT_EQ(NavigationPolicy::IsGameAddress(target), c.bAccepted) << target;
        for (const std::string& address : {"client://loadgame|" + target, "app:x client://loadgame|" + target,
                                           "http://site.test/l?go=client://loadgame%7C" + target}) {
            const NavigationDecision d = NavigationPolicy::Decide(address, false, true);
            // A marker always cancels the navigation, whether the address it carries is accepted
            // or not.
            EXPECT_TRUE(d.bCancel) << address;
            EXPECT_EQ(d.bGameLink, c.bAccepted) << address;
            EXPECT_EQ(d.gameUrl, c.bAccepted ? target : "") << address;
            // A refusal is logged on one line, with what the page handed over.
            EXPECT_EQ(d.refusal.empty(), c.bAccepted) << address;
            EXPECT_EQ(d.refusal.find('\n'), std::string::npos) << address;
        }
        // The marker is case-sensitive: in capitals it hands nothing over and refuses nothing.
        for (const std::string& address : {"CLIENT://LOADGAME|" + target, "Client://loadgame|" + target,
                                           "http://site.test/l?go=client://LoadGame%7C" + target}) {
            // In capitals these are ordinary addresses; cancellation is not asserted, only that
            // nothing is handed over or refused.
            const NavigationDecision d = NavigationPolicy::Decide(address, false, true);
            EXPECT_FALSE(d.bGameLink) << address;
            EXPECT_TRUE(d.refusal.empty()) << address;
        }
    }
    // Percent escapes are kept as written when the marker itself is written plainly.
    EXPECT_TRUE(NavigationPolicy::IsGameAddress("http://g.test/%E6%B8%B8%e6?q=%41"));
    // "%E6" and "%41" stay escaped in the handed-over address, so the page's escapes reach the
    // game unchanged.
    EXPECT_EQ(NavigationPolicy::Decide("client://loadgame|http://g.test/%E6?q=%41", false, true).gameUrl,
              "http://g.test/%E6?q=%41");
    const NavigationDecision refused = NavigationPolicy::Decide("client://loadgame|/etc/passwd\r\nforged", false, true);
    EXPECT_EQ(refused.refusal,
              "web control: game address refused (not an absolute http or https address): /etc/passwd??forged");
    // 1000 characters are handed over, but the refusal is the fixed prefix plus only 303
    // characters, so the log line stays bounded.
    const NavigationDecision longOne =
        NavigationPolicy::Decide("client://loadgame|" + std::string(1000, 'x'), false, true);
    EXPECT_EQ(longOne.refusal.size(), std::string("web control: game address refused (not an absolute http or https "
                                                  "address): ")
                                              .size() +
                                          303);
}

TEST(NavigationPolicyLocalFiles, OnlyTheLauncherOpensLocalFiles)
{
    // The file scheme is matched in any letter case, and with or without a host.
    for (const char* address : {"file:///etc/passwd", "FILE:///etc/passwd", "File://localhost/etc/os-release"}) {
        const NavigationDecision page = NavigationPolicy::Decide(address, false, true, NavigationSource::Page);
        EXPECT_TRUE(page.bCancel) << address;
        EXPECT_FALSE(page.bOpenExternally || page.bAppCommand || page.bGameLink) << address;
        EXPECT_EQ(page.refusal, std::string("web control: a page may not open a local file: ") + address);
        // Unlike the marker, the file rule does not depend on a parent frame.
        const NavigationDecision noParent = NavigationPolicy::Decide(address, false, false, NavigationSource::Page);
        EXPECT_TRUE(noParent.bCancel) << address;
        // Only the launcher itself may open local files, and it gets no refusal text.
        const NavigationDecision launcher = NavigationPolicy::Decide(address, false, true, NavigationSource::Launcher);
        EXPECT_FALSE(launcher.bCancel) << address;
        EXPECT_TRUE(launcher.refusal.empty()) << address;
    }
    // Not a local file: a web address that only mentions one.
    EXPECT_FALSE(NavigationPolicy::Decide("http://site.test/?f=file:///etc/passwd", false, true).bCancel);
}

// A local document gives commands and game links like any page, and loads nothing else.
TEST(NavigationPolicyLocalFiles, LocalPageOpensNothingButCommandsAndGameLinks)
{
    // A relative name, about:blank and data: are all refused from a local page, yet the same
    // addresses pass from an ordinary page.
    for (const char* address : {"http://site.test/remote", "other.html", "about:blank", "data:text/html,x"}) {
        const NavigationDecision local = NavigationPolicy::Decide(address, false, true, NavigationSource::LocalPage);
        EXPECT_TRUE(local.bCancel) << address;
        EXPECT_FALSE(local.bOpenExternally || local.bAppCommand || local.bGameLink) << address;
        EXPECT_EQ(local.refusal, std::string("web control: a local page may not open another page: ") + address);
        EXPECT_FALSE(NavigationPolicy::Decide(address, false, true, NavigationSource::Page).bCancel) << address;
    }
    // A local page asking for a file gets the file refusal, not the local-page one, so the file
    // rule is checked first.
    EXPECT_EQ(NavigationPolicy::Decide("file:///etc/passwd", false, true, NavigationSource::LocalPage).refusal,
              "web control: a page may not open a local file: file:///etc/passwd");

    // Commands and game links are the exceptions a local page keeps.
    const NavigationDecision command = NavigationPolicy::Decide("app:close", false, true, NavigationSource::LocalPage);
    EXPECT_TRUE(command.bCancel && command.bAppCommand);
    EXPECT_EQ(command.appCommand, "close");
    EXPECT_TRUE(command.refusal.empty());
    const NavigationDecision game =
        NavigationPolicy::Decide("client://loadgame|http://g.test/", false, true, NavigationSource::LocalPage);
    EXPECT_TRUE(game.bCancel && game.bGameLink);
    EXPECT_EQ(game.gameUrl, "http://g.test/");
    EXPECT_TRUE(game.refusal.empty());
}

// The scheme must be exactly http or https, in any case, ending at its colon. "httpx", a leading
// space and a bare "http:" are refused, as are the launcher's own app and marker addresses.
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

// Only a '%' followed by two hex digits is decoded; anything else stays literal. In "%%41", the
// first '%' is kept because '%' follows it, and "%41" becomes "A", giving "%A". Multi-byte UTF-8
// is decoded byte by byte.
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
