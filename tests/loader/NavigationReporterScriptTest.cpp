#include "NavigationReporterScript.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NavigationPolicy.h"

namespace {

// The page script stops the launcher's own addresses before the engine parses them; its pattern comes from
// the policy's marker and prefix, so the two cannot disagree about which addresses those are.
TEST(NavigationReporterScriptTest, StopsExactlyTheAddressesThePolicyTakesAsTheLaunchersOwn)
{
    const std::string script = NavigationReporterScript("report ");
    EXPECT_NE(script.find("if (!/" + LauncherAddressPattern() + "/i.test(address))"), std::string::npos) << script;
    EXPECT_NE(script.find("var PREFIX = 'report ';"), std::string::npos) << script;
    EXPECT_EQ(LauncherSchemes(), (std::vector<std::string>{"client", "app"}));

    const std::regex pattern(LauncherAddressPattern(), std::regex::ECMAScript | std::regex::icase);
    struct Row
    {
        std::string address;
        bool bLaunchers;
    };
    const Row rows[] = {
        {std::string(NavigationPolicy::kGameMarker) + "http://games.example/play", true},
        {std::string(NavigationPolicy::kAppPrefix) + "close", true},
        {"APP:close", true},
        {"http://games.example/", false},
        {"file:///etc/hosts", false},
        {"https://games.example/?next=client://loadgame|x", false},
        {"javascript:app:1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(std::regex_search(row.address, pattern), row.bLaunchers);
        if (row.bLaunchers) {
            const NavigationDecision decision = NavigationPolicy::Decide(row.address, false, true);
            EXPECT_TRUE(decision.bAppCommand || decision.bGameLink);
        }
    }
}

} // namespace
