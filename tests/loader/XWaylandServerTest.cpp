/*
 * Checks IsXWaylandServer against a table of server descriptions, each a flag plus a list of
 * screen or output names, run as one named test per case. In these cases a set flag alone gives
 * true, and the name list gives true only for names of the form XWAYLAND followed by digits.
 */
#include "XWaylandServer.h"

#include <gtest/gtest.h>

namespace {

struct ServerCase
{
    const char* name;
    XServerTraits traits;
    bool bXWayland;
};

std::ostream& operator<<(std::ostream& out, const ServerCase& c)
{
    return out << c.name;
}

class XWaylandServerTest : public ::testing::TestWithParam<ServerCase>
{
};

TEST_P(XWaylandServerTest, Recognises)
{
    EXPECT_EQ(IsXWaylandServer(GetParam().traits), GetParam().bXWayland);
}

// The last argument names each generated test after its case, so a failure reads as, for example,
// Servers/XWaylandServerTest.Recognises/XorgMonitors.
INSTANTIATE_TEST_SUITE_P(
    Servers, XWaylandServerTest,
    ::testing::Values(ServerCase{"Xwayland22Outputs", {false, {"XWAYLAND0", "XWAYLAND1"}}, true},
                      ServerCase{"Xwayland23Extension", {true, {"XWAYLAND0"}}, true},
                      ServerCase{"ExtensionWithoutScreens", {true, {}}, true},
                      ServerCase{"XorgMonitors", {false, {"HDMI-1", "eDP-1"}}, false},
                      ServerCase{"XvfbScreen", {false, {"screen"}}, false}, ServerCase{"NoScreens", {false, {}}, false},
                      ServerCase{"PrefixAlone", {false, {"XWAYLAND"}}, false},
                      ServerCase{"PrefixWithMoreThanANumber", {false, {"XWAYLAND0-virtual"}}, false}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

} // namespace
