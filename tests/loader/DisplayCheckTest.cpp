/*
 * Runs CheckDisplay over a table of cases. Each case pairs a DisplayHost environment with a
 * Machine whose sets answer the X and Wayland probes. A found display must come with an empty
 * message; otherwise the message must be one line with a fixed prefix, the case's reason and the
 * hint on which variable to set.
 */
#include "DisplayCheck.h"

#include <set>

#include <gtest/gtest.h>

namespace {

using Text = std::optional<std::string>;

// A machine with these X displays and Wayland sockets up.
struct Machine
{
    // Display names that answer, e.g. ":0".
    std::set<std::string> xDisplays;
    // Full socket paths that answer, e.g. "/run/user/1000/wayland-0".
    std::set<std::string> waylandSockets;
};

struct DisplayCase
{
    const char* name;
    DisplayHost host;
    Machine machine;
    bool bFound;
    const char* reason; // a part of the message when nothing is found
};

std::ostream& operator<<(std::ostream& out, const DisplayCase& c)
{
    return out << c.name;
}

// Only DISPLAY is required. The runtime folder defaults to "/run/user/1000", so a relative name
// such as "wayland-0" resolves to the socket in kWayland.
DisplayHost Host(Text display, Text wayland = std::nullopt, Text qpa = std::nullopt, Text session = std::nullopt,
                 Text desktop = std::nullopt, Text runtime = std::string("/run/user/1000"))
{
    DisplayHost host;
    host.display = std::move(display);
    host.waylandDisplay = std::move(wayland);
    host.qpaPlatform = std::move(qpa);
    host.xdgSessionType = std::move(session);
    host.xdgCurrentDesktop = std::move(desktop);
    host.xdgRuntimeDir = std::move(runtime);
    return host;
}

class DisplayCheckTest : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(DisplayCheckTest, Decides)
{
    const DisplayCase& c = GetParam();
    // The lambdas capture the case by reference, which holds because c outlives the CheckDisplay
    // call.
    const DisplayProbes probes{
        [&](const std::string& display) { return c.machine.xDisplays.count(display) > 0; },
        [&](const std::string& path) { return c.machine.waylandSockets.count(path) > 0; },
    };
    const DisplayVerdict verdict = CheckDisplay(c.host, probes);
    EXPECT_EQ(verdict.bFound, c.bFound);
    if (c.bFound) {
        EXPECT_EQ(verdict.strMessage, "");
        return;
    }
    // One line that says what is missing and how to give it.
    EXPECT_EQ(verdict.strMessage.find('\n'), std::string::npos);
    // rfind from position 0 returns 0 only when the message starts with this prefix.
    EXPECT_EQ(verdict.strMessage.rfind("loader: no display found (", 0), 0u) << verdict.strMessage;
    EXPECT_NE(verdict.strMessage.find(c.reason), std::string::npos) << verdict.strMessage;
    EXPECT_NE(verdict.strMessage.find("set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland)"), std::string::npos);
}

const Machine kX0{{":0"}, {}};
const Machine kWayland{{}, {"/run/user/1000/wayland-0"}};
const Machine kNothing{};

// The third argument of Host is the platform choice and the fourth is the session type. In
// "GnomeWaylandSessionStaysWithX", kX0 has no Wayland socket, so success there means X was used.
// With a list such as "wayland;xcb", the reasons are joined by "; " in list order.
const DisplayCase kCases[] = {
    {"XServerAnswers", Host(":0"), kX0, true, ""},
    {"NothingSet", Host(std::nullopt), kNothing, false, "DISPLAY is not set"},
    {"EmptyDisplayIsUnset", Host(""), kX0, false, "DISPLAY is not set"},
    {"NoServerAtDisplay", Host(":7"), kX0, false, "no X server answers at DISPLAY=:7"},
    {"WaylandSessionUsesTheSocket", Host(std::nullopt, "wayland-0", std::nullopt, "wayland"), kWayland, true, ""},
    {"WaylandSocketGone", Host(std::nullopt, "wayland-1", std::nullopt, "wayland"), kWayland, false,
     "no Wayland compositor answers at /run/user/1000/wayland-1"},
    {"AbsoluteWaylandSocket", Host(std::nullopt, "/run/user/1000/wayland-0", "wayland"), kWayland, true, ""},
    {"WaylandWithoutRuntimeFolder",
     Host(std::nullopt, "wayland-0", "wayland", std::nullopt, std::nullopt, std::nullopt), kWayland, false,
     "XDG_RUNTIME_DIR is not set"},
    {"GnomeWaylandSessionStaysWithX", Host(":0", "wayland-0", std::nullopt, "wayland", "ubuntu:GNOME"), kX0, true, ""},
    {"ChosenXcbNeedsX", Host(std::nullopt, "wayland-0", "xcb"), kWayland, false, "DISPLAY is not set"},
    {"FallbackListTriesEach", Host(":0", "wayland-5", "wayland;xcb"), kX0, true, ""},
    {"FallbackListReportsEach", Host(std::nullopt, std::nullopt, "wayland;xcb"), kNothing, false,
     "WAYLAND_DISPLAY is not set; DISPLAY is not set"},
    {"PlatformOptionsAreIgnored", Host(":0", std::nullopt, "xcb:nograb"), kX0, true, ""},
    {"OffscreenNeedsNoDesktop", Host(std::nullopt, std::nullopt, "offscreen"), kNothing, true, ""},
};

// Uses each case's name as the test name, so failures name the host setup.
INSTANTIATE_TEST_SUITE_P(Hosts, DisplayCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

} // namespace
