// The game in the page reaches quorrel: the installed launcher opens the demo site's game page, whose Flash
// client runs in Ruffle and asks quorrel for two resources over the WebSocket door. quorrel downloads them
// on the first request and serves them from its cache on the second, and the game window shows their text.

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Command.h"
#include "DesktopWindows.h"
#include "GameFrame.h"
#include "Processes.h"
#include "StartPage.h"
#include "SystemFixture.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testsupport::waitFor;

// The demo client's lines, as the site's resource files hold them.
const std::string kWorldLine = "world.txt: Zanthora demo resource: world map";
const std::string kSkinLine = "ui/skin.txt: Zanthora demo resource: interface skin";
// The game page's link to the second server, at the top left of the page (below the title and the server
// line): a point inside its text.
constexpr int kSwitchLinkX = 57;
constexpr int kSwitchLinkY = 78;

class GameClientTest : public SystemFixture
{
protected:
    // The part of the screen the game page is drawn in.
    WindowGeometry pageArea() const
    {
        const WindowGeometry frame = desktop::geometry(desktop::visibleWindows(kGameTitle).front());
        return {frame.x + kGameBorderWidth, frame.y + kGameCaptionHeight, frame.width - 2 * kGameBorderWidth,
                frame.height - kGameCaptionHeight - kGameBorderWidth};
    }

    // Waits until the game window shows both lines under the status line of the server; what it last read
    // otherwise.
    std::string waitForLines(const std::string& strServer)
    {
        std::string strSeen;
        waitFor(
            [&] {
                strSeen = desktop::readText(pageArea(), m_temp.file("page.png"));
                return strSeen.find("server " + strServer + ": received 2 of 2 from quorrel") != std::string::npos &&
                       strSeen.find(kWorldLine) != std::string::npos && strSeen.find(kSkinLine) != std::string::npos;
            },
            kWindowTimeoutMs);
        return strSeen;
    }

    std::vector<std::string> versionRows() const
    {
        const CommandResult rows = runCommand({"sqlite3", m_install.file("resdata.s3db"),
                                               "SELECT name || '|' || version FROM resource_version ORDER BY name"});
        std::vector<std::string> vecRows;
        std::istringstream lines(rows.out);
        for (std::string line; std::getline(lines, line);) {
            vecRows.push_back(line);
        }
        return vecRows;
    }
};

TEST_F(GameClientTest, FlashClientInTheGameWindowGetsItsResourcesThroughTheDoor)
{
    startSite();
    // quorrel's trace shows which port each connection came through.
    runCommand({m_install.file("zanthora-db"), "set-int", m_install.file("cfgdata.s3db"), "log_resdetail_open", "1"});
    startLauncher();
    ASSERT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs));
    const WindowGeometry main = desktop::geometry(desktop::visibleWindows(kMainTitle).front());
    ASSERT_TRUE(waitFor([&] { return isGolden(desktop::pixelAt(main.x + kGameLinkFaceX, main.y + kGameLinkY)); },
                        kWindowTimeoutMs))
        << "the start page's game button did not show";
    ASSERT_TRUE(desktop::click(main.x + kGameLinkX, main.y + kGameLinkY));
    ASSERT_TRUE(desktop::waitShown(kGameTitle, kWindowTimeoutMs)) << "no game window after the click";

    // First request: quorrel downloads both files from the site, and the client draws them.
    const std::string strFirst = waitForLines("1");
    EXPECT_THAT(strFirst, HasSubstr(kWorldLine));
    EXPECT_THAT(strFirst, HasSubstr(kSkinLine));
    EXPECT_EQ(m_site->served("/ruffle/ruffle.js"), 1);
    EXPECT_EQ(m_site->served("/client/zanthora-demo.swf"), 1);
    EXPECT_EQ(m_site->served("/res/1.0.0/world.txt"), 1);
    EXPECT_EQ(m_site->served("/res/1.0.0/ui/skin.txt"), 1);
    EXPECT_EQ(testsupport::readFile(m_install.file("res/world.txt")),
              testsupport::readFile(m_siteFolder.path() + "/res/1.0.0/world.txt"));
    EXPECT_EQ(testsupport::readFile(m_install.file("res/ui/skin.txt")),
              testsupport::readFile(m_siteFolder.path() + "/res/1.0.0/ui/skin.txt"));
    EXPECT_EQ(versionRows(), (std::vector<std::string>{"res/ui/skin.txt|1.0.0", "res/world.txt|1.0.0"}));

    // Second request: the page's link to the other server loads the game page, and its client, again; quorrel
    // answers from its cache without asking the site.
    const WindowGeometry page = pageArea();
    ASSERT_TRUE(desktop::click(page.x + kSwitchLinkX, page.y + kSwitchLinkY));
    ASSERT_TRUE(waitFor([&] { return m_site->served("/game.html?server=2") == 1; }, kWindowTimeoutMs))
        << "the game page's server link did not load the page again";
    const std::string strSecond = waitForLines("2");
    EXPECT_THAT(strSecond, HasSubstr(kWorldLine));
    EXPECT_THAT(strSecond, HasSubstr(kSkinLine));
    EXPECT_EQ(m_site->served("/client/zanthora-demo.swf"), 2);
    EXPECT_EQ(m_site->served("/res/1.0.0/"), 2) << m_site->log();

    // Both clients came through the door: two WebSocket connections, none on the plain resource port.
    const std::string strTrace = testsupport::readFile(m_install.file("log/quorrel.log"));
    size_t nDoorConnections = 0;
    for (size_t at = strTrace.find("accept socket from port 8491"); at != std::string::npos;
         at = strTrace.find("accept socket from port 8491", at + 1)) {
        ++nDoorConnections;
    }
    EXPECT_EQ(nDoorConnections, 2u) << strTrace;
    EXPECT_THAT(strTrace, testing::Not(HasSubstr("accept socket from port 8490")));
    EXPECT_THAT(strTrace, testing::Not(HasSubstr("refused origin")));
}

} // namespace
} // namespace e2e
