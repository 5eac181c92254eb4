/*
 * Tests CHtmlCtrl, the launcher's embedded web view, against pages from a local test HTTP server:
 * how it routes clicked links, scripts, redirects and new windows, how it shows load failures, and
 * how it draws and takes focus. The fixture shares one temporary folder (also the working folder),
 * one WebProfile and one HtmlSite across the suite, while each test gets a fresh host widget and a
 * RecordingCtrl placed over a placeholder label. RecordingCtrl turns hand-overs, app commands and
 * external opens into strings and counts successful loads, which Load, Click and WaitUntil use to
 * tell when the page has reacted. Tests that need special server conditions build a SilentPort, a
 * closed port or a profile of their own.
 */
#include "CHtmlCtrl.h"

#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>
#include <gtest/gtest.h>

#include "HttpServer.h"
#include "LoadErrorPage.h"
#include "NamedProcess.h"
#include "PageRequestWatch.h"
#include "TempDir.h"
#include "WebProfile.h"

namespace {

// Tiny HTML pages on 127.0.0.1 (port chosen by the kernel); every request is recorded with its Cookie header.
class HtmlSite
{
public:
    std::string Base() const { return m_server.base(); }
    QString Url(const std::string& path) const { return QString::fromStdString(Base() + path); }
    // Every page is served as UTF-8 HTML with status 200; a non-empty setCookie adds one
    // Set-Cookie header to that path's answer.
    void Serve(const std::string& path, const std::string& html, const std::string& setCookie = "")
    {
        m_server.serve(path, html, 200, "text/html; charset=utf-8");
        if (!setCookie.empty()) {
            m_server.addHeader(path, "Set-Cookie", setCookie);
        }
    }
    void Redirect(const std::string& path, const std::string& location) { m_server.redirect(path, location); }
    // path is never answered, until Release.
    void Stall(const std::string& path) { m_server.stall(path, ""); }
    void Release() { m_server.releaseHeld(); }
    int Count(const std::string& path) const { return m_server.hits(path); }
    // The Cookie header of the last request to path.
    std::string CookieSentTo(const std::string& path) const
    {
        std::string cookie;
        // Later matches overwrite earlier ones, so an empty result means either no request to the
        // path or a last request that carried no cookies.
        for (const testsupport::HttpServer::Request& request : m_server.requests()) {
            if (request.path == path) {
                cookie = request.cookie;
            }
        }
        return cookie;
    }

private:
    testsupport::HttpServer m_server{testsupport::HttpServer::Connections::OneRequestEach};
};

// Runs the event loop until pred holds or the deadline passes.
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = 15000)
{
    return testsupport::waitFor(
        [&] {
            // Passes of 10 ms keep the deadline check frequent while the engine's signals are
            // still delivered.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return pred();
        },
        timeoutMs);
}

// The control as a dialog holds it, recording what it hands out.
class RecordingCtrl : public CHtmlCtrl
{
public:
    // The opener only records each URL and reports success, and the two request signals become
    // strings of the form "open <game> from <page>" or "switch <game> from <page>", the forms the
    // link cases compare against.
    explicit RecordingCtrl(QWebEngineProfile* pProfile = nullptr) : CHtmlCtrl(false, pProfile)
    {
        SetUrlOpener([this](const QUrl& url) {
            m_listOpened.push_back(url.toString().toStdString());
            return true;
        });
        connect(this, &CHtmlCtrl::GameOpenRequested, [this](const QString& game, const QString& launch) {
            m_listHandOvers.push_back("open " + game.toStdString() + " from " + launch.toStdString());
        });
        connect(this, &CHtmlCtrl::GameSwitchRequested, [this](const QString& game, const QString& launch) {
            m_listHandOvers.push_back("switch " + game.toStdString() + " from " + launch.toStdString());
        });
        // Counts loads that finished with ok; tests read it as a sequence number meaning a new
        // page has arrived.
        connect(page(), &QWebEnginePage::loadFinished, [this](bool bOk) { m_nLoaded += bOk ? 1 : 0; });
    }

    std::vector<std::string> m_listAppCommands;
    std::vector<std::string> m_listHandOvers;
    std::vector<std::string> m_listOpened;
    int m_nLoaded = 0;

protected:
    void OnAppCmd(const QString& command) override { m_listAppCommands.push_back(command.toStdString()); }
};

class CHtmlCtrlTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Created with new once per suite and shared by every test; all three live until
        // TearDownTestSuite.
        s_pFolder = new testsupport::TempDir;
        // The launcher's log (log/<program>.log in the working folder) goes there too.
        s_savedFolder = std::filesystem::current_path();
        std::filesystem::current_path(s_pFolder->path());
        s_pProfile = new WebProfile(QString::fromStdString(s_pFolder->path()));
        s_pSite = new HtmlSite;
    }
    static void TearDownTestSuite()
    {
        // The working folder is restored before the temporary folder goes, and the site and
        // profile are deleted before the folder that holds the profile's files.
        std::filesystem::current_path(s_savedFolder);
        delete s_pSite;
        delete s_pProfile;
        delete s_pFolder;
    }

    void SetUp() override
    {
        m_host.resize(700, 500);
        // The label is named after the id -1 that CreateFromStatic receives; the control takes the
        // label's place at (20, 30, 640, 400).
        auto* pPlaceholder = new QLabel(&m_host);
        pPlaceholder->setObjectName(QStringLiteral("-1"));
        pPlaceholder->setGeometry(20, 30, 640, 400);
        ASSERT_TRUE(m_ctrl.CreateFromStatic(-1, &m_host));
        m_host.show();
    }

    // Navigates and waits for the page; the number of finished loads tells when a new one is there.
    void Load(const std::string& path)
    {
        // Counting loads instead of comparing URLs also works when the same path is loaded twice
        // in a row.
        const int nBefore = m_ctrl.m_nLoaded;
        m_ctrl.Navigate(s_pSite->Url(path));
        ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded > nBefore; })) << path;
    }

    QVariant RunScript(const QString& script)
    {
        QVariant result;
        bool bDone = false;
        // The result callback runs from the event loop, so WaitUntil must pump events; on timeout
        // an empty QVariant comes back after a failed expectation.
        m_ctrl.page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            bDone = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return bDone; }));
        return result;
    }

    // A real press and release of the left button on the middle of the element with the id.
    void Click(const QString& id)
    {
        // The element is in the page or in its first frame.
        const QVariantList centre =
            RunScript(
                QStringLiteral("(function(){var e=document.getElementById('%1'), x=0, y=0;"
                               "if(!e){var f=document.querySelector('iframe'), b=f.getBoundingClientRect();"
                               "e=f.contentDocument.getElementById('%1'); x=b.left+f.clientLeft; y=b.top+f.clientTop;}"
                               "var r=e.getBoundingClientRect(); return [x+r.left+r.width/2, y+r.top+r.height/2];})()")
                    .arg(id))
                .toList();
        // With no element and no iframe the script throws, which yields no two-element list, so
        // the helper stops here naming the id.
        ASSERT_EQ(centre.size(), 2) << id.toStdString();
        // The script returns viewport coordinates of the element's centre; inside the first iframe
        // it adds the frame's position and border width, since the frame's rectangles are relative
        // to its own document.
        const QPointF point(centre[0].toDouble(), centre[1].toDouble());
        // The events go to the widget the control uses as its focus proxy, the one that receives
        // input for the page, with the local point mapped to global coordinates as real mouse
        // events carry.
        QWidget* pTarget = m_ctrl.focusProxy();
        ASSERT_NE(pTarget, nullptr);
        const QPointF global = pTarget->mapToGlobal(point);
        QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &press);
        QApplication::sendEvent(pTarget, &release);
    }

    static testsupport::TempDir* s_pFolder;
    static std::filesystem::path s_savedFolder;
    static WebProfile* s_pProfile;
    static HtmlSite* s_pSite;

    QWidget m_host;
    RecordingCtrl m_ctrl;
};

// Null until SetUpTestSuite runs.
testsupport::TempDir* CHtmlCtrlTest::s_pFolder = nullptr;
std::filesystem::path CHtmlCtrlTest::s_savedFolder;
WebProfile* CHtmlCtrlTest::s_pProfile = nullptr;
HtmlSite* CHtmlCtrlTest::s_pSite = nullptr;

// One link (or form) on a start page, clicked for real, and where the control sends it.
struct LinkCase
{
    const char* name;
    std::string element;    // the page's body; the element to click has the id "go"
    bool bGameWindow;       // the control is in game window mode
    std::string appCommand; // expected app command, if any
    std::string handOver;   // expected hand-over ("open X" or "switch X"), if any
    std::string loads;      // a path the click loads, if any
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class CHtmlCtrlLinkTest : public CHtmlCtrlTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(CHtmlCtrlLinkTest, FollowsThePolicy)
{
    const LinkCase& c = GetParam();
    // Each case gets its own start page in the shared site.
    const std::string start = std::string("/start-") + c.name;
    // Every start page ends with a sentinel link to a marker address; its hand-over arriving later
    // tells the test that whatever the first click caused has already been reported.
    s_pSite->Serve(
        start,
        "<html><body style='margin:20px'>" + c.element +
            "<p><a id='sentinel' href='client://loadgame|http://s.test/sentinel'>sentinel</a></p></body></html>");
    // /launch and the paths below are served for every case, so links, redirects and frames in any
    // case have something to reach.
    s_pSite->Serve("/launch", "<html><body>launch page</body></html>");
    s_pSite->Serve("/framed",
                   "<html><body><a id='go' href='client://loadgame|http://g.test/framed'>x</a></body></html>");
    s_pSite->Redirect("/redirect", "/launch?go=client://loadgame|http://g.test/r");
    s_pSite->Serve("/framed-script", "<html><body><a id='go' href='#' onclick=\"location.replace("
                                     "'client://loadgame|http://g.test/fs'); return false\">x</a></body></html>");
    // These redirects answer with a marker or app address as Location, so the control meets it
    // only after a round trip to the site.
    s_pSite->Redirect("/redirect-marker", "client://loadgame|https://g.test:8443/raw?x=%20");
    s_pSite->Redirect("/redirect-marker-file", "client://loadgame|file:///etc/os-release");
    s_pSite->Redirect("/redirect-app", "app:run");
    if (c.bGameWindow) {
        m_ctrl.SetGameWindowMode();
    }
    Load(start);
    const std::string startUrl = s_pSite->Base() + start;
    // Taken before the click, so a later count shows whether the click requested /launch.
    const int nLaunchRequests = s_pSite->Count("/launch");

    Click(QStringLiteral("go"));

    // Only MarkerInCapitalsInQuery sets loads: its capitalised marker sits in an ordinary query,
    // so the engine loads /launch as a normal page, a second finished load, and nothing is handed
    // over.
    if (!c.loads.empty()) {
        ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded == 2; }));
        // c.loads is /launch in the one case that uses it, so comparing with the count taken
        // before the click shows exactly one new request.
        EXPECT_EQ(s_pSite->Count(c.loads), nLaunchRequests + 1);
        EXPECT_TRUE(m_ctrl.m_listHandOvers.empty());
        EXPECT_TRUE(m_ctrl.m_listAppCommands.empty());
        return;
    }
    // A redirect takes its time (a request to the site and back): the expected hand-over or command comes
    // first. Anything else the first click caused is reported before the sentinel's hand-over.
    if (!c.handOver.empty()) {
        ASSERT_TRUE(WaitUntil([&] { return !m_ctrl.m_listHandOvers.empty(); }));
    }
    if (!c.appCommand.empty()) {
        ASSERT_TRUE(WaitUntil([&] { return !m_ctrl.m_listAppCommands.empty(); }));
    }
    Click(QStringLiteral("sentinel"));
    // The sentinel's hand-over has its path followed by " from ", hence the search for "/sentinel
    // ".
    ASSERT_TRUE(WaitUntil([&] {
        return !m_ctrl.m_listHandOvers.empty() && m_ctrl.m_listHandOvers.back().find("/sentinel ") != std::string::npos;
    }));
    std::vector<std::string> expected;
    if (!c.handOver.empty()) {
        expected.push_back(c.handOver + " from " + startUrl);
    }
    // The sentinel opens in normal mode and switches in game window mode, the same routing the
    // case's own marker gets.
    expected.push_back(std::string(c.bGameWindow ? "switch" : "open") + " http://s.test/sentinel from " + startUrl);
    EXPECT_EQ(m_ctrl.m_listHandOvers, expected);
    EXPECT_EQ(m_ctrl.m_listAppCommands,
              c.appCommand.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.appCommand});
    // The page never moved, /launch was not fetched and nothing reached the URL opener, so each
    // expected outcome came only through hand-overs and app commands.
    EXPECT_EQ(m_ctrl.GetLocationURL().toStdString(), startUrl);
    EXPECT_EQ(s_pSite->Count("/launch"), nLaunchRequests);
    EXPECT_TRUE(m_ctrl.m_listOpened.empty());
}

// For example, ApP:Open/Bag 1 becomes the command Open/Bag 1 whatever the scheme's case,
// AppThenMarker gives both a command and a hand-over, a GET form hands over its action plus
// ?n=a+b, and a lower-case marker is found even in a query or percent-encoded there, while a
// capitalised one is not acted on.
const LinkCase kLinks[] = {
    {"AppMixedCase", "<a id='go' href='ApP:Open/Bag 1'>x</a>", false, "Open/Bag 1", "", ""},
    {"AppThenMarker", "<a id='go' href='app:go client://loadgame|http://g.test/a'>x</a>", false,
     "go client://loadgame|http://g.test/a", "open http://g.test/a", ""},
    {"MarkerAsLink", "<a id='go' href='client://loadgame|http://g.test/play?s=1&amp;t=2'>x</a>", false, "",
     "open http://g.test/play?s=1&t=2", ""},
    {"MarkerNothingAfter", "<a id='go' href='client://loadgame|'>x</a>", false, "", "", ""},
    {"MarkerToLocalFile", "<a id='go' href='client://loadgame|file:///etc/os-release'>x</a>", false, "", "", ""},
    {"MarkerToLocalPath", "<a id='go' href='client://loadgame|/etc/passwd'>x</a>", false, "", "", ""},
    {"MarkerToScript", "<a id='go' href='client://loadgame|javascript:document.title=1'>x</a>", true, "", "", ""},
    {"MarkerToRelativeAddress", "<a id='go' href='/launch?go=client://loadgame|game.html'>x</a>", false, "", "", ""},
    {"LinkToLocalFile", "<a id='go' href='file:///etc/os-release'>x</a>", false, "", "", ""},
    {"MarkerInQuery", "<a id='go' href='/launch?go=client://loadgame|http://g.test/q'>x</a>", false, "",
     "open http://g.test/q", ""},
    {"MarkerEncodedInQuery", "<a id='go' href='/launch?go=client%3A%2F%2Floadgame%7Chttp%3A%2F%2Fg.test%2Fe'>x</a>",
     false, "", "open http://g.test/e", ""},
    {"MarkerBehindRedirect", "<a id='go' href='/redirect'>x</a>", false, "", "open http://g.test/r", ""},
    {"MarkerInCapitals", "<a id='go' href='CLIENT://LOADGAME|http://g.test/c'>x</a>", false, "", "", ""},
    {"MarkerInCapitalsInQuery", "<a id='go' href='/launch?go=CLIENT://LOADGAME|http://g.test/c'>x</a>", false, "", "",
     "/launch"},
    {"ClickCancelledByThePage", "<a id='go' href='client://loadgame|http://g.test/no' onclick='return false'>x</a>",
     false, "", "", ""},
    {"FormSentWithGet",
     "<form action='client://loadgame|http://g.test/f'><input name='n' value='a b'><button id='go'>x</button></form>",
     false, "", "open http://g.test/f?n=a+b", ""},
    {"MarkerInFrame", "<iframe src='/framed' width='300' height='80'></iframe>", false, "", "open http://g.test/framed",
     ""},
    {"LocationAssignedMarker",
     "<a id='go' href='#' onclick=\"location.href='client://loadgame|http://g.test/l?s=1&amp;t=2'; return "
     "false\">x</a>",
     false, "", "open http://g.test/l?s=1&t=2", ""},
    {"LocationAssignApp", "<a id='go' href='#' onclick=\"location.assign('ApP:Open/Bag 1'); return false\">x</a>",
     false, "Open/Bag 1", "", ""},
    {"LocationReplaceMarkerInFrame", "<iframe src='/framed-script' width='300' height='80'></iframe>", false, "",
     "open http://g.test/fs", ""},
    {"LocationMarkerInCapitals",
     "<a id='go' href='#' onclick=\"location.href='CLIENT://LOADGAME|http://g.test/c'; return false\">x</a>", false, "",
     "", ""},
    {"LocationMarkerToLocalFile",
     "<a id='go' href='#' onclick=\"location.href='client://loadgame|file:///etc/os-release'; return false\">x</a>",
     false, "", "", ""},
    {"LocationToLocalFile",
     "<a id='go' href='#' onclick=\"location.href='file:///etc/os-release'; return false\">x</a>", false, "", "", ""},
    {"MetaRefreshToMarker",
     "<a id='go' href='#' onclick=\"var m = document.createElement('meta'); m.httpEquiv = 'refresh';"
     " m.content = '0; url=client://loadgame|http://g.test/meta'; document.head.appendChild(m); return false\">x</a>",
     false, "", "open http://g.test/meta", ""},
    {"RedirectToMarker", "<a id='go' href='/redirect-marker'>x</a>", false, "", "open https://g.test:8443/raw?x=%20",
     ""},
    {"RedirectToMarkerWithLocalFile", "<a id='go' href='/redirect-marker-file'>x</a>", false, "", "", ""},
    {"RedirectToApp", "<a id='go' href='/redirect-app'>x</a>", false, "run", "", ""},
    {"GameWindowSwitches", "<a id='go' href='client://loadgame|http://g.test/next'>x</a>", true, "",
     "switch http://g.test/next", ""},
};

INSTANTIATE_TEST_SUITE_P(Links, CHtmlCtrlLinkTest, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST_F(CHtmlCtrlTest, NewWindowsGoToOneHiddenPopupThatOpensOnlyWebAddresses)
{
    // Four window.open calls, two of them to about: and data: addresses, plus a target=_blank
    // link; only the three web addresses should reach the URL opener.
    s_pSite->Serve("/opener", "<html><body style='margin:20px'>"
                              "<button id='open' onclick=\"window.open('/ext1'); window.open('about:blank#x');"
                              " window.open('data:text/html,x'); window.open('/ext2')\">open</button>"
                              "<p><a id='blank' href='/ext3' target='_blank'>blank</a></p></body></html>");
    Load("/opener");

    Click(QStringLiteral("open"));
    // The button's two web addresses must both arrive before the link is clicked, which fixes the
    // order of m_listOpened.
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_listOpened.size() >= 2; }));
    Click(QStringLiteral("blank"));
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_listOpened.size() >= 3; }));

    const std::string base = s_pSite->Base();
    EXPECT_EQ(m_ctrl.m_listOpened, (std::vector<std::string>{base + "/ext1", base + "/ext2", base + "/ext3"}));
    // All five new windows go to a single child CHtmlCtrl, the one GetPopupControl returns, named
    // kPopupControlId and kept hidden.
    const QList<CHtmlCtrl*> popups = m_ctrl.findChildren<CHtmlCtrl*>();
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups.front(), m_ctrl.GetPopupControl());
    EXPECT_EQ(popups.front()->objectName(), QString::number(CHtmlCtrl::kPopupControlId));
    EXPECT_FALSE(popups.front()->isVisible());
    // The pop-up hands the addresses over without loading them, and the page stays.
    EXPECT_EQ(s_pSite->Count("/ext1") + s_pSite->Count("/ext2") + s_pSite->Count("/ext3"), 0);
    EXPECT_EQ(m_ctrl.GetLocationURL().toStdString(), base + "/opener");
}

TEST_F(CHtmlCtrlTest, HistoryReloadAndTitle)
{
    s_pSite->Serve("/first", "<html><head><title>First</title></head><body>1</body></html>");
    s_pSite->Serve("/second", "<html><head><title>Second</title></head><body>2</body></html>");
    Load("/first");
    Load("/second");
    EXPECT_EQ(m_ctrl.GetLocationURL(), s_pSite->Url("/second"));
    // The title is a fixed string rather than the page's own <title>, both here and after going
    // back.
    EXPECT_EQ(m_ctrl.GetTitle(), QStringLiteral("Zanthora"));

    m_ctrl.GoBack();
    // Going back finishes a third load; waiting on both the URL and the count keeps Refresh from
    // starting early.
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.GetLocationURL() == s_pSite->Url("/first") && m_ctrl.m_nLoaded == 3; }));
    const int nRequests = s_pSite->Count("/first");
    m_ctrl.Refresh();
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded == 4; }));
    // Refresh fetches /first from the server again, one more request than before.
    EXPECT_EQ(s_pSite->Count("/first"), nRequests + 1);
    EXPECT_EQ(m_ctrl.GetLocationURL(), s_pSite->Url("/first"));
    EXPECT_EQ(m_ctrl.GetTitle(), QStringLiteral("Zanthora"));
}

TEST_F(CHtmlCtrlTest, NavigateAppliesThePolicyToo)
{
    s_pSite->Serve("/nothing-yet", "<html><body>-</body></html>");
    Load("/nothing-yet");
    // Two policy addresses passed straight to Navigate: the marker becomes a hand-over naming the
    // page shown at the time, and the upper-case APP: scheme becomes the command direct.
    m_ctrl.Navigate(QStringLiteral("client://loadgame|http://g.test/direct"));
    m_ctrl.Navigate(QStringLiteral("APP:direct"));
    ASSERT_TRUE(WaitUntil([&] { return !m_ctrl.m_listHandOvers.empty(); }));
    EXPECT_EQ(m_ctrl.m_listHandOvers,
              (std::vector<std::string>{"open http://g.test/direct from " + s_pSite->Base() + "/nothing-yet"}));
    EXPECT_EQ(m_ctrl.m_listAppCommands, (std::vector<std::string>{"direct"}));
}

// A local document the launcher opened reads no other local file, and its links reach none.
TEST_F(CHtmlCtrlTest, LocalDocumentReachesNoOtherLocalFile)
{
    const std::string folder = s_pFolder->path() + "/local";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder + "/secret.txt", "secret");
    testsupport::writeFile(folder + "/other.html", "<html><body>other</body></html>");
    testsupport::writeFile(folder + "/page.html", "<html><body style='margin:20px'>"
                                                  "<a id='go' href='other.html'>other</a></body></html>");
    const int nBefore = m_ctrl.m_nLoaded;
    m_ctrl.Navigate(QUrl::fromLocalFile(QString::fromStdString(folder + "/page.html")).toString());
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded > nBefore; }));

    // A synchronous XMLHttpRequest throws when the request is refused, so "refused" means neither
    // the sibling file nor the web address could be read.
    EXPECT_EQ(RunScript(QStringLiteral("(function(){var x=new XMLHttpRequest();"
                                       "try{x.open('GET','secret.txt',false);x.send();return 'read '+x.responseText;}"
                                       "catch(e){return 'refused';}})()"))
                  .toString(),
              QStringLiteral("refused"));
    EXPECT_EQ(RunScript(QStringLiteral("(function(){var x=new XMLHttpRequest();"
                                       "try{x.open('GET','%1',false);x.send();return 'read';}"
                                       "catch(e){return 'refused';}})()")
                            .arg(s_pSite->Url("/remote")))
                  .toString(),
              QStringLiteral("refused"));
    // The link to the other local file and an assignment of the location go nowhere (the page cannot open a
    // web page either); the next page the launcher loads is the next one to load.
    Click(QStringLiteral("go"));
    // The trailing 0 gives the script a plain result, so RunScript returns once the assignment has
    // run.
    RunScript(QStringLiteral("location.href = 'other.html'; 0"));
    RunScript(QStringLiteral("location.href = '%1'; 0").arg(s_pSite->Url("/remote")));
    s_pSite->Serve("/after-local", "<html><body>web</body></html>");
    m_ctrl.Navigate(s_pSite->Url("/after-local"));
    // page.html was load nBefore + 1; reaching exactly nBefore + 2 on /after-local shows that the
    // click and the two assignments finished no load.
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded == nBefore + 2; }));
    EXPECT_EQ(m_ctrl.GetLocationURL(), s_pSite->Url("/after-local"));
    EXPECT_EQ(s_pSite->Count("/remote"), 0);
}

TEST_F(CHtmlCtrlTest, PageFillsTheControlWithoutScrollBarsOrBorder)
{
    // A 5000 x 5000 red page would need scroll bars in both directions if the control showed any.
    s_pSite->Serve("/tall", "<html><body style='margin:0;background:#ff0000'>"
                            "<div style='height:5000px;width:5000px'></div></body></html>");
    Load("/tall");
    QImage image;
    const QRgb red = qRgb(255, 0, 0);
    // Polled until the centre pixel is red, since the engine draws the page some time after the
    // load finishes.
    ASSERT_TRUE(WaitUntil([&] {
        image = m_ctrl.grab().toImage();
        return !image.isNull() && image.pixel(image.width() / 2, image.height() / 2) == red;
    }));
    ASSERT_EQ(image.size(), m_ctrl.size());
    for (int y = 0; y < image.height(); ++y) {
        // Each row's first, last and eighth-from-last pixels, and below each column's top, bottom
        // and eighth-from-bottom pixels, must be red: a border would colour the edge and a scroll
        // bar the strip just inside it.
        for (int x : {0, image.width() - 1, image.width() - 8}) {
            ASSERT_EQ(image.pixel(x, y), red) << x << "," << y;
        }
    }
    for (int x = 0; x < image.width(); ++x) {
        for (int y : {0, image.height() - 1, image.height() - 8}) {
            ASSERT_EQ(image.pixel(x, y), red) << x << "," << y;
        }
    }
}

// The launcher shows its window once the start page's request has gone out, so the watch must neither wait for
// the answer nor take a frame's, a picture's or a script's request for a page's.
TEST_F(CHtmlCtrlTest, RequestWatchReportsAPagesOwnRequestOnceWithoutWaitingForTheAnswer)
{
    s_pSite->Stall("/silent.html");
    s_pSite->Serve("/framed.html", "<html><body><iframe src='/inner.html'></iframe></body></html>");
    s_pSite->Serve("/inner.html", "<html><body>inner</body></html>");
    Load("/framed.html");
    {
        // The watch is scoped so its removal can be checked at the end: afterwards the stalled
        // request is released and an ordinary load still works.
        PageRequestWatch watch(s_pProfile->Profile());
        int nReports = 0;
        QObject::connect(&watch, &PageRequestWatch::requestSent, [&] { ++nReports; });
        // A frame, a picture and a fetch started by the page must not count as a page's own
        // request.
        RunScript(QStringLiteral("var f = document.createElement('iframe'); f.src = '/inner.html?late';"
                                 "document.body.appendChild(f); new Image().src = '/late.png'; fetch('/late.txt');"));
        ASSERT_TRUE(WaitUntil([&] {
            return s_pSite->Count("/inner.html") == 2 && s_pSite->Count("/late.png") == 1 &&
                   s_pSite->Count("/late.txt") == 1;
        }));
        // One more pass of the event loop delivers any report still queued before the count is
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(nReports, 0);

        const int nLoaded = m_ctrl.m_nLoaded;
        // The server never answers /silent.html, so the report must come from the request going
        // out, and no load finishes.
        m_ctrl.Navigate(s_pSite->Url("/silent.html"));
        ASSERT_TRUE(WaitUntil([&] { return nReports == 1; }));
        EXPECT_TRUE(WaitUntil([&] { return s_pSite->Count("/silent.html") == 1; }));
        EXPECT_EQ(m_ctrl.m_nLoaded, nLoaded);

        // Another page's request after the first report adds none: the watch reports once.
        Load("/framed.html");
        EXPECT_EQ(nReports, 1);
    }
    s_pSite->Release();
    // Gone, it is no longer the profile's interceptor: pages load as before.
    Load("/inner.html");
}

TEST_F(CHtmlCtrlTest, CreateFromStaticNeedsThePlaceholder)
{
    EXPECT_EQ(m_ctrl.parentWidget(), &m_host);
    // After CreateFromStatic in SetUp the control sits in the host at the label's geometry and the
    // label is gone.
    EXPECT_EQ(m_ctrl.geometry(), QRect(20, 30, 640, 400));
    EXPECT_EQ(m_host.findChildren<QLabel*>().size(), 0);

    QWidget other;
    // A host without the placeholder makes CreateFromStatic fail and leaves the control without a
    // parent.
    CHtmlCtrl ctrl;
    EXPECT_FALSE(ctrl.CreateFromStatic(-1, &other));
    EXPECT_EQ(ctrl.parentWidget(), nullptr);
}

TEST(CHtmlCtrlProfileTest, LoginSurvivesARestartOfTheProfile)
{
    testsupport::TempDir folder;
    HtmlSite site;
    site.Serve("/login", "<html><body>welcome</body></html>", "session=player1; Path=/");
    site.Serve("/account", "<html><body>account</body></html>");
    // The cookie database of a profile rooted at folder.
    const std::string cookies = folder.path() + "/webprofile/Cookies";
    // The first round logs in and receives the cookie; the second, with a new profile on the same
    // folder, visits /account, which must then send it.
    for (const char* path : {"/login", "/account"}) {
        {
            WebProfile profile(QString::fromStdString(folder.path()));
            RecordingCtrl ctrl;
            ctrl.Navigate(site.Url(path));
            // Each control counts from zero, so its first finished load is the page.
            ASSERT_TRUE(WaitUntil([&] { return ctrl.m_nLoaded == 1; })) << path;
        }
        // The engine writes its cookie database on its own threads once the profile is gone, as it does when
        // the launcher ends; the next start reads it from the installation folder.
        ASSERT_TRUE(WaitUntil([&] {
            return testsupport::fileExists(cookies) &&
                   testsupport::readFile(cookies).find("player1") != std::string::npos;
        }));
    }
    // Only the second round requests /account, so this is the cookie the restarted profile sent.
    EXPECT_EQ(site.CookieSentTo("/account"), "session=player1");
}

TEST_F(CHtmlCtrlTest, FocusGivenByShowingTheWindowAgainLeavesTheLinksAlone)
{
    s_pSite->Serve("/links", "<html><body><a id='first' href='/a'>first</a> <a href='/b'>second</a></body></html>");
    Load("/links");
    QWidget* pSurface = m_ctrl.focusProxy();
    ASSERT_NE(pSurface, nullptr);
    // A dialog that is shown again gives its focus widget the focus as if the player had tabbed into it; a
    // real tab into the page would focus its first link.
    for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason}) {
        // Focus is taken away first, so each FocusIn is a fresh focus gain, once by tab and once
        // by backtab.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(pSurface, &out);
        QFocusEvent in(QEvent::FocusIn, reason);
        QApplication::sendEvent(pSurface, &in);
        // Whatever the engine does with the focus has happened once a script sent after it has answered.
        EXPECT_EQ(RunScript(QStringLiteral("document.activeElement.tagName")).toString(), QStringLiteral("BODY"));
    }
}

// A port on 127.0.0.1 that takes connections and never answers; the kernel completes them in the backlog.
class SilentPort
{
public:
    SilentPort()
    {
        // Port 0 in the zeroed address lets the kernel choose a free port, read back by
        // getsockname; if any call fails the port stays 0.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // listen is called but accept never is: connections complete in the backlog of 16 and then
        // get no answer, so a client waits until its own timeout.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_nPort = ntohs(address.sin_port);
        }
    }
    ~SilentPort() { ::close(m_fd); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

// The address of a port on 127.0.0.1 that nothing listens on (it was free a moment ago).
std::string ClosedPortBase()
{
    // Bound but never listening, the socket only reserves a port long enough to learn its number;
    // once closed, connections to it are refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

// A page that cannot load, and what the launcher's own page must then say.
struct FailureCase
{
    const char* name;
    // The address to load, given the site's base address and a port that never answers.
    std::function<std::string(const std::string& site, const SilentPort& silent)> url;
    std::string title; // the page's headline
    bool bRetry;       // the page offers "重新加载"
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CHtmlCtrlFailureTest : public CHtmlCtrlTest, public ::testing::WithParamInterface<FailureCase>
{
protected:
    // The launcher's page after address failed; its facts as a script reads them.
    QVariantMap ShowFailure(const QString& address)
    {
        // The launcher's page is itself a successful load, so waiting for the count to rise as
        // well as for IsShown makes sure it is the page in view.
        const int nLoaded = m_ctrl.m_nLoaded;
        m_ctrl.Navigate(address);
        EXPECT_TRUE(WaitUntil([&] { return m_ctrl.GetLoadErrorPage()->IsShown() && m_ctrl.m_nLoaded > nLoaded; }))
            << address.toStdString();
        // Missing elements give empty strings instead of throwing, so a page without a retry link
        // still yields a full map.
        return RunScript(
                   QStringLiteral("(function(){var r=document.getElementById('retry'), h=document.querySelector('h1');"
                                  "return {title: h ? h.textContent : '', retry: r ? r.href : '', retryText: r ? "
                                  "r.textContent : '', background: getComputedStyle(document.body).backgroundColor,"
                                  "fits: document.documentElement.scrollHeight <= innerHeight && "
                                  "document.documentElement.scrollWidth <= innerWidth,"
                                  "bold: document.getElementsByTagName('b').length, docTitle: document.title};})()"))
            .toMap();
    }
};

TEST_P(CHtmlCtrlFailureTest, ShowsTheLaunchersOwnPage)
{
    const FailureCase& c = GetParam();
    SilentPort silent;
    // 1.5 s lets NoAnswerInTime, whose port never answers, end in a timeout well inside
    // WaitUntil's 15 s.
    m_ctrl.GetLoadErrorPage()->SetTimeout(1500);
    const QString address = QString::fromStdString(c.url(s_pSite->Base(), silent));
    const QVariantMap page = ShowFailure(address);

    EXPECT_EQ(page.value("title").toString().toStdString(), c.title);
    EXPECT_EQ(page.value("background").toString(), QStringLiteral("rgb(6, 5, 11)"));
    EXPECT_TRUE(page.value("fits").toBool()) << "the page does not fit the control";
    // AddressIsNotMarkup puts <b>bold</b> into the address; a count of 0 shows the page inserted
    // it as text.
    EXPECT_EQ(page.value("bold").toInt(), 0) << "the address was taken as markup";
    EXPECT_EQ(page.value("docTitle").toString(), QStringLiteral("Zanthora"));
    EXPECT_EQ(m_ctrl.GetLoadErrorPage()->FailedUrl(), QUrl(address));
    if (c.bRetry) {
        EXPECT_EQ(page.value("retry").toUrl(), QUrl(address));
        EXPECT_EQ(page.value("retryText").toString(), QStringLiteral("重新加载"));
        // The control still names the failed address as the page shown (the game window's launch page).
        EXPECT_EQ(m_ctrl.GetLocationURL(), QUrl(address).toString());
    } else {
        EXPECT_EQ(page.value("retry").toString(), QString());
        EXPECT_FALSE(m_ctrl.GetLoadErrorPage()->Retry());
    }
    // One line in the launcher's log names the address (without its query) and the engine's error.
    const std::string log = testsupport::readFile(s_pFolder->file("log/CHtmlCtrlTest.log"));
    // RemoveQuery drops ?token=secret from the Refused address, and the next check makes sure the
    // token reaches the log nowhere.
    const std::string shown = QUrl(address).toString(QUrl::RemoveQuery).toStdString();
    EXPECT_NE(log.find(" warning [page] cannot load " + shown), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

const FailureCase kFailures[] = {
    {"Refused", [](const std::string&, const SilentPort&) { return ClosedPortBase() + "/start.html?token=secret"; },
     "无法连接到游戏服务器", true},
    {"HttpNotFound", [](const std::string& site, const SilentPort&) { return site + "/nothing-here.html"; },
     "页面不存在（HTTP 404）", true},
    {"SecureChannel",
     [](const std::string& site, const SilentPort&) { return "https://" + site.substr(7) + "/start.html"; },
     "无法建立安全连接", true},
    {"NoAnswerInTime", [](const std::string&, const SilentPort& silent) { return silent.Base() + "/start.html"; },
     "连接超时", true},
    {"AddressIsNotMarkup", [](const std::string&, const SilentPort&) { return ClosedPortBase() + "/<b>bold</b>\"'"; },
     "无法连接到游戏服务器", true},
    {"LocalFileIsNotOfferedAgain",
     [](const std::string&, const SilentPort&) { return "file:///nonexistent/zanthora/start.html"; }, "页面无法打开",
     false},
};

INSTANTIATE_TEST_SUITE_P(Failures, CHtmlCtrlFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CHtmlCtrlFailureTest, TryAgainLoadsTheFailedAddressByClickAndByReload)
{
    const std::string path = "/later.html";
    // /later.html is not served yet, so the failure page appears; serving it afterwards lets the
    // retry succeed.
    ShowFailure(s_pSite->Url(path));
    s_pSite->Serve(path, "<html><body>here now</body></html>");

    const int nRequests = s_pSite->Count(path);
    int nLoaded = m_ctrl.m_nLoaded;
    Click(QStringLiteral("retry"));
    // The retry link is clicked as a player would; success is a new finished load with the failure
    // page gone and one new request at the server.
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded > nLoaded && !m_ctrl.GetLoadErrorPage()->IsShown(); }));
    EXPECT_EQ(s_pSite->Count(path), nRequests + 1);
    EXPECT_EQ(m_ctrl.GetLocationURL(), s_pSite->Url(path));
    EXPECT_EQ(RunScript(QStringLiteral("document.body.textContent")).toString(), QStringLiteral("here now"));

    // Reloading the page of a failure (F5) tries the failed address again too.
    const std::string gone = "/gone.html";
    ShowFailure(s_pSite->Url(gone));
    s_pSite->Serve(gone, "<html><body>back</body></html>");
    nLoaded = m_ctrl.m_nLoaded;
    // Refresh on the failure page retries the failed address instead of reloading the launcher's
    // own page.
    m_ctrl.Refresh();
    ASSERT_TRUE(WaitUntil([&] { return m_ctrl.m_nLoaded > nLoaded && !m_ctrl.GetLoadErrorPage()->IsShown(); }));
    EXPECT_EQ(m_ctrl.GetLocationURL(), s_pSite->Url(gone));
}

TEST_F(CHtmlCtrlTest, PageAreaShowsTheSkinsPageColourUntilThePageArrives)
{
    SilentPort silent;
    // The silent port accepts the connection but never answers, so no page ever arrives.
    m_ctrl.Navigate(QString::fromStdString(silent.Base() + "/slow.html"));
    // The engine has drawn its surface while the server has not answered yet.
    QImage image;
    ASSERT_TRUE(WaitUntil([&] {
        image = m_ctrl.grab().toImage();
        // Black is taken to mean nothing drawn yet, so the wait ends at the first frame the engine
        // paints.
        return !image.isNull() && image.pixel(image.width() / 2, image.height() / 2) != qRgb(0, 0, 0);
    }));
    // The centre and a pixel near the corner both show the skin's page colour, the same rgb(6, 5,
    // 11) the failure page uses.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), qRgb(6, 5, 11));
    EXPECT_EQ(image.pixel(5, 5), qRgb(6, 5, 11));
}

// The skin's colour stays under pages with a background of their own; the first page that leaves its
// background to the engine brings the engine's white back, for good.
TEST_F(CHtmlCtrlTest, EnginesWhiteComesBackWithThePageThatLeavesItsBackgroundToIt)
{
    const QColor white(Qt::white);
    // The colour the control gives pages before any load; it must differ from white for the test
    // to tell the two apart.
    const QColor skinColour = m_ctrl.page()->backgroundColor();
    ASSERT_NE(skinColour, white);
    s_pSite->Serve("/own.html", "<html><body style='background:#2a7fd4'>own</body></html>");
    s_pSite->Serve("/own-root.html", "<html style='background:rgb(1,2,3)'><body>root</body></html>");
    s_pSite->Serve("/plain.html", "<html><body>plain</body></html>");
    s_pSite->Serve("/see-through.html", "<html><body style='background:rgba(0,0,0,0.5)'>half</body></html>");
    // After each load a script of the test's own, answered after the control's question.
    for (const char* path : {"/own.html", "/own-root.html"}) {
        Load(path);
        RunScript(QStringLiteral("1"));
        // Both a body background and an html background count as the page's own, so the skin
        // colour stays.
        EXPECT_EQ(m_ctrl.page()->backgroundColor(), skinColour) << path;
    }
    Load("/plain.html");
    EXPECT_TRUE(WaitUntil([&] { return m_ctrl.page()->backgroundColor() == white; }));
    Load("/own.html");
    RunScript(QStringLiteral("1"));
    EXPECT_EQ(m_ctrl.page()->backgroundColor(), white);

    // A fresh control shows that a half-transparent body background counts as leaving the
    // background to the engine.
    RecordingCtrl seeThrough;
    seeThrough.Navigate(s_pSite->Url("/see-through.html"));
    EXPECT_TRUE(WaitUntil([&] { return seeThrough.page()->backgroundColor() == white; }));
}

} // namespace
