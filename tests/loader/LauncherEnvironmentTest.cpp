/*
 * Tests that DecideLauncherEnvironment turns a LauncherHost (root, GPU, the variables already set,
 * the displays present) into the variables the launcher sets, and that LauncherFolder cuts a path
 * after its last slash. Across these cases an expected nullopt means the launcher leaves that
 * variable alone. Flags are appended only where missing, Wayland with an X display switches to xcb
 * unless a platform was chosen, and without a GPU drawing goes to software unless the environment
 * chose otherwise.
 */
#include "LauncherEnvironment.h"

#include <gtest/gtest.h>

namespace {

using Text = std::optional<std::string>;

struct EnvironmentCase
{
    const char* name;
    LauncherHost host;
    Text chromiumFlags; // what the launcher sets, nullopt: left alone
    Text qpaPlatform;
};

std::ostream& operator<<(std::ostream& out, const EnvironmentCase& c)
{
    return out << c.name;
}

// Arguments fill LauncherHost in its declaration order; by default no variable is set and DISPLAY
// is ":0", so an X server is there unless a case passes nullopt for display.
LauncherHost Host(bool bRoot, bool bGpu, Text flags = std::nullopt, Text qpa = std::nullopt,
                  Text wayland = std::nullopt, Text display = std::string(":0"))
{
    return LauncherHost{bRoot, bGpu, std::move(flags), std::move(qpa), std::move(wayland), std::move(display)};
}

class LauncherEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase>
{
};

TEST_P(LauncherEnvironmentTest, Decides)
{
    const EnvironmentCase& c = GetParam();
    // The decision depends only on the host passed in, not on the test process's own environment.
    const LauncherEnvironment environment = DecideLauncherEnvironment(c.host);
    EXPECT_EQ(environment.chromiumFlags, c.chromiumFlags);
    EXPECT_EQ(environment.qpaPlatform, c.qpaPlatform);
}

// Missing flags follow the player's own, in the order --no-sandbox, --disable-gpu, --log-level=3;
// root without GPU gives "--no-sandbox --disable-gpu --log-level=3". Flags match as whole words,
// so "--no-sandboxing" and a bare "--log-level" do not count, and when every flag is already there
// (extra spaces aside) the result is nullopt.
const EnvironmentCase kCases[] = {
    {"UserWithGpuOnlyQuietsTheEngine", Host(false, true), "--log-level=3", std::nullopt},
    {"RootTurnsTheSandboxOff", Host(true, true), "--no-sandbox --log-level=3", std::nullopt},
    {"NoGpuRendersInSoftware", Host(false, false), "--disable-gpu --log-level=3", std::nullopt},
    {"RootWithoutGpu", Host(true, false), "--no-sandbox --disable-gpu --log-level=3", std::nullopt},
    {"OwnFlagsAreKept", Host(true, true, "--lang=zh-CN"), "--lang=zh-CN --no-sandbox --log-level=3", std::nullopt},
    {"FlagAlreadyPresentIsNotRepeated", Host(true, false, "--no-sandbox  --disable-gpu --log-level=3"), std::nullopt,
     std::nullopt},
    {"OwnLogLevelIsKept", Host(false, true, "--log-level=0"), std::nullopt, std::nullopt},
    {"SimilarFlagIsNotTheFlag", Host(true, true, "--no-sandboxing --log-level"),
     "--no-sandboxing --log-level --no-sandbox --log-level=3", std::nullopt},
    {"WaylandWithXWaylandUsesXcb", Host(false, true, "--log-level=3", std::nullopt, "wayland-0"), std::nullopt, "xcb"},
    {"WaylandWithoutXWaylandStays", Host(false, true, "--log-level=3", std::nullopt, "wayland-0", std::nullopt),
     std::nullopt, std::nullopt},
    {"ChosenPlatformIsRespected", Host(false, true, "--log-level=3", "wayland", "wayland-0"), std::nullopt,
     std::nullopt},
    {"EmptyPlatformCountsAsUnset", Host(false, true, "--log-level=3", "", "wayland-0"), std::nullopt, "xcb"},
    {"PlainX11Stays", Host(false, true, "--log-level=3"), std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Hosts, LauncherEnvironmentTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

// Covers the Qt Quick backend and the xcb GL integration, which the main test table does not
// check.
struct DrawingCase
{
    const char* name;
    bool bGpu;
    Text ownBackend;       // QT_QUICK_BACKEND as found
    Text ownGlIntegration; // QT_XCB_GL_INTEGRATION as found
    Text quickBackend;     // what the launcher sets, nullopt: left alone
    Text xcbGlIntegration;
};

// Without a GPU, Qt Quick draws in software and Qt loads no OpenGL, unless the environment chose otherwise.
TEST(LauncherEnvironmentDrawingTest, WithoutGpuNothingGoesThroughOpenGl)
{
    // Case names go into the failure messages, since these cases run in one loop rather than as
    // parameters.
    const DrawingCase cases[] = {
        {"gpu: OpenGL as Qt chooses", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no gpu", false, std::nullopt, std::nullopt, "software", "none"},
        {"no gpu, empty variables count as unset", false, "", "", "software", "none"},
        {"no gpu, own software backend", false, "software", std::nullopt, std::nullopt, "none"},
        {"no gpu, own OpenGL backend keeps OpenGL", false, "opengl", std::nullopt, std::nullopt, std::nullopt},
        {"no gpu, own integration is kept", false, std::nullopt, "glx", "software", std::nullopt},
    };
    for (const DrawingCase& c : cases) {
        // Only bGpu varies here; with the default ":0" display an X server is present in every
        // case.
        LauncherHost host = Host(false, c.bGpu);
        host.quickBackend = c.ownBackend;
        host.xcbGlIntegration = c.ownGlIntegration;
        const LauncherEnvironment environment = DecideLauncherEnvironment(host);
        EXPECT_EQ(environment.quickBackend, c.quickBackend) << c.name;
        EXPECT_EQ(environment.xcbGlIntegration, c.xcbGlIntegration) << c.name;
    }
}

struct FolderCase
{
    const char* path;
    const char* folder;
};

TEST(LauncherFolderTest, CutsAfterTheLastSlash)
{
    // The folder keeps its trailing slash; a path with no slash, or an empty one, gives an empty
    // folder.
    const FolderCase cases[] = {
        {"/opt/zanthora/loader", "/opt/zanthora/"},
        {"/loader", "/"},
        {"/home/p/my games/loader", "/home/p/my games/"},
        {"loader", ""},
        {"", ""},
    };
    for (const FolderCase& c : cases) {
        EXPECT_EQ(LauncherFolder(c.path), c.folder) << c.path;
    }
}

} // namespace
