// A player's session with the installed launcher and the demo site: the game started from the start page
// with a real click, and the helper serving the game's resources on port 8490 for as long as the launcher
// runs.

#include <cstdint>

#include "DesktopWindows.h"
#include "GameFrame.h"
#include "LoopbackClient.h"
#include "Processes.h"
#include "StartPage.h"
#include "SystemFixture.h"

namespace e2e {
namespace {

using testsupport::waitFor;

constexpr uint16_t kResourcePort = 8490;

class LauncherSessionTest : public SystemFixture
{
protected:
    // Starts the site (offering the installed version) and the launcher, and waits for the main window with
    // its start page loaded and the helper the launcher started.
    void startSession()
    {
        startSite();
        startLauncher();
        ASSERT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs));
        // The engine asks for the site's icon once the document has loaded.
        ASSERT_TRUE(waitFor([&] { return m_site->served("/favicon.ico", 404) > 0; }, kWindowTimeoutMs));
        ASSERT_TRUE(waitFor([&] { return processesIn("quorrel", m_install.folder()).size() == 1; }, kWindowTimeoutMs));
    }
};

// One reply of the helper: a 2-byte name length, the name, a 4-byte data length and the data (all
// little-endian). Empty when the bytes do not hold a whole reply.
struct ResourceReply
{
    std::string name;
    std::string data;
};

bool parseReply(const std::string& bytes, ResourceReply& reply)
{
    auto number = [&](size_t at, size_t width) {
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        }
        return value;
    };
    if (bytes.size() < 2) {
        return false;
    }
    const size_t nName = number(0, 2);
    if (bytes.size() < 2 + nName + 4) {
        return false;
    }
    const size_t nData = number(2 + nName, 4);
    if (bytes.size() != 2 + nName + 4 + nData) {
        return false;
    }
    reply.name = bytes.substr(2, nName);
    reply.data = bytes.substr(2 + nName + 4);
    return true;
}

// Sends one getfile request on a new connection and waits for its whole reply.
ResourceReply requestResource(const std::string& name, const std::string& base)
{
    testsupport::LoopbackClient client(kResourcePort);
    EXPECT_TRUE(client.connected());
    client.send(testsupport::LoopbackClient::frame("getfile," + name + "," + base));
    ResourceReply reply;
    waitFor(
        [&] {
            client.drain();
            return parseReply(client.received(), reply);
        },
        kWindowTimeoutMs);
    return reply;
}

// Waits for the launcher's question box (its caption is the application title, like the game window's)
// and answers it with Enter, the OK key. other: a window of the same title that is not the question.
void answerQuestionWithOk(const std::string& other = {})
{
    std::string question;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const std::string& window : desktop::visibleWindows(kGameTitle)) {
                question = window != other ? window : question;
            }
            return !question.empty();
        },
        kWindowTimeoutMs))
        << "no question";
    ASSERT_TRUE(desktop::pressKeysIn(question, "Return"));
}

TEST_F(LauncherSessionTest, GameLinkOpensTheGameWindowAndLeavingBringsTheMainWindowBack)
{
    ASSERT_NO_FATAL_FAILURE(startSession());
    const WindowGeometry main = desktop::geometry(desktop::visibleWindows(kMainTitle).front());
    // The player clicks once the button shows.
    ASSERT_TRUE(waitFor([&] { return isGolden(desktop::pixelAt(main.x + kGameLinkFaceX, main.y + kGameLinkY)); },
                        kWindowTimeoutMs))
        << "the start page's game button did not show";
    ASSERT_TRUE(desktop::click(main.x + kGameLinkX, main.y + kGameLinkY));

    ASSERT_TRUE(desktop::waitShown(kGameTitle, kWindowTimeoutMs)) << "no game window after the click";
    EXPECT_TRUE(desktop::waitHidden(kMainTitle, kWindowTimeoutMs)) << "the main window stayed on the screen";
    // The game window opened the address after the marker: the site's game page.
    EXPECT_TRUE(waitFor([&] { return m_site->served("/game.html") == 1; }, kWindowTimeoutMs));

    // The caption's leave button asks first; the player answers OK.
    const std::string game = desktop::visibleWindows(kGameTitle).front();
    const WindowGeometry frame = desktop::geometry(game);
    for (const CaptionButtonPlace& button : CaptionButtonPlaces(frame.width)) {
        if (button.command == kCmdLeaveGame) {
            ASSERT_TRUE(desktop::click(frame.x + (button.rect.left + button.rect.right) / 2,
                                       frame.y + (button.rect.top + button.rect.bottom) / 2));
        }
    }
    ASSERT_NO_FATAL_FAILURE(answerQuestionWithOk(game));

    EXPECT_TRUE(desktop::waitHidden(kGameTitle, kWindowTimeoutMs)) << "the game window stayed after the answer";
    EXPECT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs)) << "the main window did not come back";
    // A child the launcher forks (to start the helper) bears its name until it runs its own program.
    EXPECT_TRUE(waitFor([&] { return processesIn("loader", m_install.folder()) == std::vector<pid_t>{m_launcher}; }));
}

// A hostile start page: its own script follows game links to local files and a link to a local file, sets
// its location to a game link to a local file, then follows a game link to the site's game page. Only the
// last one opens the game window; the others are refused in the launcher's log and open nothing.
TEST_F(LauncherSessionTest, StartPageCannotOpenLocalFiles)
{
    testsupport::writeFile(m_siteFolder.path() + "/mini.html", R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hostile</title></head><body>
<script>
  var targets = ['client://loadgame|file:///etc/os-release', 'client://loadgame|/etc/passwd', 'file:///etc/passwd',
                 'location client://loadgame|file:///etc/hostname',
                 'client://loadgame|' + location.origin + '/game.html'];
  function follow(i) {
    if (i >= targets.length) {
      return;
    }
    if (targets[i].indexOf('location ') === 0) {
      location.href = targets[i].substring(9);
    } else {
      var link = document.createElement('a');
      link.href = targets[i];
      link.textContent = 'link ' + i;
      document.body.appendChild(link);
      link.click();
    }
    setTimeout(function () { follow(i + 1); }, 50);
  }
  window.addEventListener('load', function () { follow(0); });
</script>
</body></html>
)HTML");
    startSite();
    startLauncher();

    ASSERT_TRUE(desktop::waitShown(kGameTitle, kWindowTimeoutMs)) << "no game window after the last link";
    EXPECT_TRUE(waitFor([&] { return m_site->served("/game.html") == 1; }, kWindowTimeoutMs));
    const std::string log = testsupport::readFile(m_install.file("log/loader.log"));
    EXPECT_NE(log.find("game address refused (not an absolute http or https address): file:///etc/os-release"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("game address refused (not an absolute http or https address): /etc/passwd"), std::string::npos)
        << log;
    EXPECT_NE(log.find("game address refused (not an absolute http or https address): file:///etc/hostname"),
              std::string::npos)
        << log;
    EXPECT_EQ(desktop::visibleWindows(kGameTitle).size(), 1u);
}

TEST_F(LauncherSessionTest, HelperServesResourcesWhileTheLauncherRunsAndEndsAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(startSession());
    const std::string base = m_site->base() + "/res/1.0.0/";
    const std::string worldOnSite = testsupport::readFile(m_siteFolder.path() + "/res/1.0.0/world.txt");

    // Not in the cache yet: the helper downloads it from the site.
    const ResourceReply downloaded = requestResource("world.txt", base);
    EXPECT_EQ(downloaded.name, "world.txt");
    EXPECT_EQ(downloaded.data, worldOnSite);
    EXPECT_EQ(m_site->served("/res/1.0.0/world.txt"), 1);
    EXPECT_EQ(testsupport::readFile(m_install.file("res/world.txt")), worldOnSite);

    // Now cached for this version: answered without asking the site again.
    const ResourceReply cached = requestResource("world.txt", base);
    EXPECT_EQ(cached.data, worldOnSite);
    EXPECT_EQ(m_site->served("/res/1.0.0/world.txt"), 1);

    // Missing on the site: the one-byte marker.
    const ResourceReply missing = requestResource("ui/nothere.txt", base);
    EXPECT_EQ(missing.name, "ui/nothere.txt");
    EXPECT_EQ(missing.data, std::string(1, '\xFF'));

    // The player closes the launcher with its close button and confirms; the helper notices and ends by
    // itself.
    const WindowGeometry main = desktop::geometry(desktop::visibleWindows(kMainTitle).front());
    ASSERT_TRUE(desktop::click(main.x + kCloseButton.x + kCloseButton.width / 2,
                               main.y + kCloseButton.y + kCloseButton.height / 2));
    ASSERT_NO_FATAL_FAILURE(answerQuestionWithOk());
    ASSERT_NE(waitLauncherExit(kWindowTimeoutMs), -1) << "the launcher did not end";
    EXPECT_TRUE(waitFor([&] { return processesIn("quorrel", m_install.folder()).empty(); }, kWindowTimeoutMs))
        << "the helper outlived the launcher";
}

} // namespace
} // namespace e2e
