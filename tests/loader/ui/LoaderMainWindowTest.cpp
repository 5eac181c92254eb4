// The launcher's main window on the virtual desktop: the real window pair, its page from a web site in
// this process, keys and clicks through the X server, the tray icon in the desktop's tray. Questions are
// answered by the test; addresses handed to the desktop are caught before they leave the process.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWindow>
#include <gtest/gtest.h>

#include "CBmpButton.h"
#include "CClearBufferDlg.h"
#include "CHtmlCtrl.h"
#include "CLoaderStandardDlg.h"
#include "CLoaderTranslucentDlg.h"
#include "CMainGameDlg.h"
#include "DesktopFacts.h"
#include "DesktopInput.h"
#include "GameFrame.h"
#include "GlobalHotKey.h"
#include "HttpServer.h"
#include "LauncherIds.h"
#include "ScreenPixels.h"
#include "SiteUrls.h"
#include "SkinStyle.h"
#include "TempDir.h"
#include "TrayIcon.h"
#include "WebProfile.h"

namespace {

using desktopinput::ClickAt;
using desktopinput::PressKeys;
using desktopinput::WaitUntil;

// HTML pages on 127.0.0.1 (port chosen by the kernel); every request path is counted.
class PageSite
{
public:
    std::string Url(const std::string& path) const { return m_server.base() + path; }
    void Serve(const std::string& path, const std::string& html) { m_server.serve(path, html, 200, kHtml); }
    int Count(const std::string& path) const { return m_server.hits(path); }
    // path's requests get no answer at all (not even a status line) until ReleaseSilent(); after it, none
    // that the server gets is held any more.
    void Silence(const std::string& path) { m_server.stall(path, ""); }
    void ReleaseSilent() { m_server.releaseHeld(); }

private:
    static constexpr const char* kHtml = "text/html; charset=utf-8";
    testsupport::HttpServer m_server{testsupport::HttpServer::Connections::OneRequestEach};
};

// Catches every address the launcher hands to the desktop's default handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QStringList m_listOpened;

public slots:
    void Open(const QUrl& url) { m_listOpened << url.toString(); }
};

// Answers the next message box with a button, from a timer, and notes what it asked.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (pBox == nullptr || !pBox->isVisible()) {
                return;
            }
            m_timer.stop();
            m_strText = pBox->text();
            m_strTitle = pBox->windowTitle();
            m_icon = pBox->icon();
            m_buttons = pBox->standardButtons();
            m_strOk = pBox->button(QMessageBox::Ok) ? pBox->button(QMessageBox::Ok)->text() : QString();
            m_strCancel = pBox->button(QMessageBox::Cancel) ? pBox->button(QMessageBox::Cancel)->text() : QString();
            m_background = pBox->grab().toImage().pixel(3, 3);
            pBox->button(m_answer)->click();
        });
        m_timer.start(20);
    }
    bool Asked() const { return !m_timer.isActive(); }

    QString m_strText;
    QString m_strTitle;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons m_buttons;
    QString m_strOk;
    QString m_strCancel;
    QRgb m_background = 0;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Chooses a command of the next pop-up menu with a real click.
class MenuChooser : public QObject
{
public:
    explicit MenuChooser(int nCommand)
    {
        connect(&m_timer, &QTimer::timeout, this, [this, nCommand] {
            auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (pMenu == nullptr || !pMenu->isVisible()) {
                return;
            }
            m_timer.stop();
            for (QAction* pAction : pMenu->actions()) {
                if (!pAction->isSeparator() && pAction->data().toInt() == nCommand) {
                    EXPECT_TRUE(ClickAt(pMenu->mapToGlobal(pMenu->actionGeometry(pAction).center())));
                }
            }
        });
        m_timer.start(20);
    }
    bool Chosen() const { return !m_timer.isActive(); }

private:
    QTimer m_timer;
};

// The start page's background, and an opaque point of the picture away from the page and the buttons.
constexpr QRgb kPageColour = 0xff2a7fd4;
const QPoint kSkinPoint(1036, 84);

const QString kExitQuestion = QStringLiteral("正在游戏中，是否确认退出游戏《Zanthora》？");

// The start page reports every key it receives by fetching /key/<name>.
const std::string kKeyReporter =
    "<script>document.addEventListener('keydown', function (e) { fetch('/key/' + e.key); });</script>";

class LoaderMainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pFolder = new testsupport::TempDir;
        s_pProfile = new WebProfile(QString::fromStdString(s_pFolder->path()));
        s_pSite = new PageSite;
    }
    static void TearDownTestSuite()
    {
        delete s_pSite;
        delete s_pProfile;
        delete s_pFolder;
    }

    // Most tests use what the X11 desktops give: keys heard system-wide and a tray. Those that hold on
    // every desktop, Wayland included, say so.
    virtual bool RunsOnEveryDesktop() const { return false; }

    void SetUp() override
    {
        if (!RunsOnEveryDesktop() && (!GlobalHotKey::isSystemWide() || !QSystemTrayIcon::isSystemTrayAvailable())) {
            GTEST_SKIP() << "needs the virtual desktop (scripts/with-desktop.sh): X11 and a tray";
        }
        m_savedUrls = SiteUrls::Instance();
        SiteUrls& urls = SiteUrls::Instance();
        urls.miniUrl = s_pSite->Url("/start.html");
        urls.forumUrl = s_pSite->Url("/forum.html");
        urls.callUrl = s_pSite->Url("/call.html");
        urls.chargeUrl = s_pSite->Url("/charge.html");
        urls.gameUrl = s_pSite->Url("/official.html");
        s_pSite->Serve("/start.html", "<html><body style='margin:0;height:100%;background:#2a7fd4'>"
                                      "<a id='play' href='client://loadgame|" +
                                          s_pSite->Url("/game.html") +
                                          "' style='display:block;width:120px;height:40px'>play</a>" + kKeyReporter +
                                          "</body></html>");
        s_pSite->Serve("/first.html", "<html><body>the page before the start page</body></html>");
        s_pSite->Serve("/game.html", "<html><body>the game</body></html>");
    }

    void TearDown() override
    {
        m_pDlg.reset();
        QApplication::processEvents();
        if (m_savedUrls) {
            SiteUrls::Instance() = *m_savedUrls;
        }
    }

    // Shows the pair and waits for its page.
    void Open()
    {
        m_pDlg = std::make_unique<CLoaderTranslucentDlg>();
        m_pDlg->show();
        ASSERT_NE(Companion(), nullptr);
        ASSERT_NE(Page(), nullptr);
        ASSERT_TRUE(WaitUntil([this] { return Companion()->isVisible() && Loads() > 0; }));
        // The window manager has shown it: the picture and the buttons are on the screen.
        Sight sight;
        ASSERT_TRUE(WaitUntil([&] {
            sight = Look();
            return sight.bSkin && sight.nButtonPixels == sight.nButtonProbes;
        })) << "picture "
            << sight.bSkin << ", button pixels " << sight.nButtonPixels << "/" << sight.nButtonProbes
            << (Look("open-failed"), "");
    }

    CLoaderStandardDlg* Companion() const { return m_pDlg->GetLoaderCompanion(); }
    CHtmlCtrl* Page() const { return Companion()->GetHtmlCtrl(); }

    // Finished loads of the page since it was made.
    int Loads()
    {
        if (!m_bCounting && Page() != nullptr) {
            m_bCounting = true;
            QObject::connect(Page()->page(), &QWebEnginePage::loadFinished, [this](bool bOk) { m_nLoads += bOk; });
        }
        return m_nLoads;
    }

    void Navigate(const std::string& path)
    {
        const int before = Loads();
        Page()->Navigate(QString::fromStdString(s_pSite->Url(path)));
        ASSERT_TRUE(WaitUntil([&] { return Loads() > before; })) << path;
    }

    bool PairVisible() const { return m_pDlg->isVisible() && Companion()->isVisible(); }
    bool PairHidden() const { return !m_pDlg->isVisible() && !Companion()->isVisible(); }

    // What the screen shows of the launcher: the page (its background colour near its bottom right corner),
    // the close, minimise and four site buttons, each at its place, and a part of the picture outside them.
    struct Sight
    {
        bool bPage = false;
        int nButtonPixels = 0;
        int nButtonProbes = 0;
        bool bSkin = false;
        bool Whole() const { return bPage && nButtonPixels == nButtonProbes && bSkin; }
        bool None() const { return !bPage && nButtonPixels <= nButtonProbes / 4 && !bSkin; }
    };

    // Where a point of a widget of the launcher is on the screen, as of the last look.
    QPoint OnScreen(const QWidget* pWidget, const QPoint& local) const { return pWidget->mapToGlobal(local) + m_shift; }

    // On a Wayland session a window does not know its place on the screen (natively it is never told, through
    // XWayland not after the compositor moved it): the last look found it there (m_shift, from where Qt puts it
    // to where the screen shows it). False when the screen does not show it.
    bool FindOnScreen(const QImage& screen)
    {
        if (!desktopfacts::IsWaylandSession()) {
            return true;
        }
        const std::optional<QPoint> origin = screenpixels::LocateWindow(screen, m_pDlg.get());
        if (origin) {
            m_shift = *origin - m_pDlg->mapToGlobal(QPoint(0, 0));
        }
        return origin.has_value();
    }

    Sight Look(const char* shotName = nullptr)
    {
        Sight sight;
        const QImage screen = screenpixels::GrabScreen();
        if (shotName != nullptr) {
            screenpixels::SaveShot(screen, shotName);
        }
        if (!FindOnScreen(screen)) {
            return sight;
        }
        const QPoint page = OnScreen(Page(), QPoint(Page()->width() - 30, Page()->height() - 30));
        sight.bPage = screen.rect().contains(page) && screenpixels::SameColour(screen.pixel(page), kPageColour);
        for (const int nId :
             {CLoaderStandardDlg::IDC_CLOSE, CLoaderStandardDlg::IDC_MINIMIZE, CLoaderStandardDlg::IDC_FORUM,
              CLoaderStandardDlg::IDC_CALL, CLoaderStandardDlg::IDC_CHARGE, CLoaderStandardDlg::IDC_GAME}) {
            std::vector<screenpixels::Probe> probes = screenpixels::OpaqueProbes(Companion()->GetButton(nId), 4);
            for (screenpixels::Probe& probe : probes) {
                probe.global += m_shift;
            }
            sight.nButtonProbes += static_cast<int>(probes.size());
            sight.nButtonPixels += screenpixels::Matching(screen, probes);
        }
        const QPoint skin = OnScreen(m_pDlg.get(), kSkinPoint);
        sight.bSkin = screen.rect().contains(skin) &&
                      screenpixels::SameColour(screen.pixel(skin), m_pDlg->GetImage().pixel(kSkinPoint));
        return sight;
    }

    // Waits until the screen shows the whole launcher (bShown) or none of it.
    bool Sees(bool bShown, const char* shotName)
    {
        Sight sight;
        const bool bOk = WaitUntil([&] {
            sight = Look();
            return bShown ? sight.Whole() : sight.None();
        });
        Look(shotName);
        if (!bOk) {
            ADD_FAILURE() << shotName << ": page " << sight.bPage << ", button pixels " << sight.nButtonPixels << "/"
                          << sight.nButtonProbes << ", picture " << sight.bSkin;
        }
        return bOk;
    }

    // A real click on the page, away from its link, which gives it the keyboard focus.
    void FocusPage()
    {
        ASSERT_TRUE(ClickAt(Page()->mapToGlobal(QPoint(Page()->width() - 20, Page()->height() - 20))));
        ASSERT_TRUE(WaitUntil([this] { return Companion()->isActiveWindow(); }))
            << (screenpixels::SaveShot(screenpixels::GrabScreen(), "focus-failed"), "");
    }

    // Keys reach the page through the window system; "x" marks that everything pressed before it has been
    // handled both by the page and by the windows that receive what the page leaves unused.
    void PressInPage(const std::string& keys)
    {
        const int marks = s_pSite->Count("/key/x");
        ASSERT_TRUE(PressKeys(keys + " x"));
        ASSERT_TRUE(WaitUntil([&] { return s_pSite->Count("/key/x") > marks; }));
    }

    void RightClickTray()
    {
        QPoint centre;
        ASSERT_TRUE(WaitUntil([&] { return desktopinput::TrayIconCentre(centre); }));
        ASSERT_TRUE(ClickAt(centre, 3));
    }

    // Runs the pair modally while scenario runs from the event loop; the run is ended afterwards if it
    // still runs. Returns the run's result.
    int RunModal(const std::function<void()>& scenario)
    {
        m_pDlg = std::make_unique<CLoaderTranslucentDlg>();
        QTimer::singleShot(0, [&] {
            // The tray icon and F9 come up once the start page has loaded.
            [&] {
                ASSERT_TRUE(WaitUntil([this] {
                    return Companion() != nullptr && Companion()->isVisible() &&
                           m_pDlg->GetToggleHotKey()->isRegistered() &&
                           (m_pDlg->GetTrayIcon()->isAdded() || !QSystemTrayIcon::isSystemTrayAvailable());
                }));
            }();
            scenario();
            if (m_pDlg->isVisible() || m_pDlg->IsHidden()) {
                m_bEndedByTest = true;
                m_pDlg->done(QDialog::Rejected);
            }
        });
        return m_pDlg->exec();
    }

    static testsupport::TempDir* s_pFolder;
    static WebProfile* s_pProfile;
    static PageSite* s_pSite;

    std::optional<SiteUrls> m_savedUrls;
    UrlCatcher m_catcher;
    std::unique_ptr<CLoaderTranslucentDlg> m_pDlg;
    bool m_bCounting = false;
    int m_nLoads = 0;
    bool m_bEndedByTest = false;
    QPoint m_shift;
};

// Counts the mouse presses that reach the objects it filters, and the times the pointer entered one of them.
class PressCounter : public QObject
{
public:
    int m_nPresses = 0;
    int m_nEnters = 0;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::MouseButtonPress) {
            ++m_nPresses;
        } else if (pEvent->type() == QEvent::Enter) {
            ++m_nEnters;
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
};

// Tests that hold on every desktop players use, Wayland included, with or without a tray.
class LoaderOnEveryDesktopTest : public LoaderMainWindowTest
{
protected:
    bool RunsOnEveryDesktop() const override { return true; }

    void SetUp() override
    {
        // Before any click: the page's link, the buttons and the caption are clicked where the screen shows them.
        ASSERT_TRUE(desktopinput::LineUpPointer());
        LoaderMainWindowTest::SetUp();
    }

    void TearDown() override
    {
        // A test that stopped while it held the button leaves none held for the next one.
        if (m_bButtonHeld) {
            desktopinput::Xdotool("mouseup 1");
        }
        LoaderMainWindowTest::TearDown();
    }

    // Holds the left button down on a point of the screen as a hand does: the pointer comes from the screen's
    // corners (which also lines up a nested compositor's pointer, see LineUpPointer) and rests on the point
    // until the launcher has heard it arrive, then the press: a compositor tells a window of the pointer when
    // its own picking has run. A press that still goes astray is tried once more, after a release.
    testing::AssertionResult PressAndHold(const QPoint& point, PressCounter& counter)
    {
        const std::string move = "mousemove --sync " + std::to_string(point.x()) + " " + std::to_string(point.y());
        for (int attempt = 1; attempt <= 2; ++attempt) {
            counter.m_nPresses = 0;
            // From the top left corner to the bottom right one: see LineUpPointer.
            if (!desktopinput::LineUpPointer()) {
                return testing::AssertionFailure() << "xdotool failed";
            }
            WaitUntil([] { return false; }, 100);
            counter.m_nEnters = 0;
            if (!desktopinput::Xdotool(move)) {
                return testing::AssertionFailure() << "xdotool failed";
            }
            const bool bArrived = WaitUntil([&] { return counter.m_nEnters > 0; }, 10000);
            m_bButtonHeld = desktopinput::Xdotool("mousedown 1");
            if (WaitUntil([&] { return counter.m_nPresses > 0; })) {
                return testing::AssertionSuccess();
            }
            std::fprintf(stderr, "attempt %d: no press at %d,%d (the pointer's arrival %s)\n", attempt, point.x(),
                         point.y(), bArrived ? "was heard" : "was not heard either");
            TellWhereThingsAre(attempt == 1 ? "press-lost" : "press-lost-again");
            m_bButtonHeld = !desktopinput::Xdotool("mouseup 1");
        }
        return testing::AssertionFailure() << "no press at " << point.x() << "," << point.y();
    }

    // What a lost press leaves to look at: where the window is on the screen now against where the test
    // thought, and where the X server has its pointer (the screenshot shows the compositor's own pointer).
    void TellWhereThingsAre(const char* shotName)
    {
        const QPoint thought = m_pDlg->mapToGlobal(QPoint(0, 0)) + m_shift;
        const QImage screen = screenpixels::GrabScreen();
        screenpixels::SaveShot(screen, shotName);
        const std::optional<QPoint> found = desktopfacts::IsWaylandSession()
                                                ? screenpixels::LocateWindow(screen, m_pDlg.get())
                                                : std::optional<QPoint>(m_pDlg->mapToGlobal(QPoint(0, 0)));
        std::string pointer;
        desktopinput::Xdotool("getmouselocation", &pointer);
        std::fprintf(stderr, "  the window: thought at %d,%d, on the screen %s; X pointer: %s", thought.x(),
                     thought.y(),
                     found ? (std::to_string(found->x()) + "," + std::to_string(found->y())).c_str() : "not found",
                     pointer.c_str());
    }

    bool ReleaseButton()
    {
        m_bButtonHeld = !desktopinput::Xdotool("mouseup 1");
        return !m_bButtonHeld;
    }

    bool m_bButtonHeld = false;

    // Brings the minimised window back as the desktop offers: the tray where there is one, else the
    // desktop's window switcher (weston's Super+Tab, which also brings back minimised windows).
    void RestoreFromTheDesktop()
    {
        if (m_pDlg->GetTrayIcon()->isAdded()) {
            QPoint tray;
            ASSERT_TRUE(WaitUntil([&] { return desktopinput::TrayIconCentre(tray); }));
            ASSERT_TRUE(ClickAt(tray, 1, 2));
            return;
        }
        ASSERT_TRUE(desktopinput::Xdotool("keydown super key Tab keyup super"));
    }
};

testsupport::TempDir* LoaderMainWindowTest::s_pFolder = nullptr;
WebProfile* LoaderMainWindowTest::s_pProfile = nullptr;
PageSite* LoaderMainWindowTest::s_pSite = nullptr;

struct Place
{
    int nId;
    QRect rect; // pixels, in the window
};

TEST_F(LoaderMainWindowTest, LayoutPictureButtonsAndPage)
{
    Open();
    EXPECT_EQ(m_pDlg->size(), QSize(1447, 806));
    // One window: the companion is the skin's child, covering it.
    EXPECT_FALSE(Companion()->isWindow());
    EXPECT_EQ(Companion()->geometry(), m_pDlg->rect());
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Zanthora极速登录器"));
    EXPECT_FALSE(m_pDlg->windowIcon().isNull());
    EXPECT_EQ(Companion()->GetKeyColour(), 0x00FF00u);

    // Each button keeps its place and takes the size of one of its three frames.
    const Place buttons[] = {
        {104, QRect(1377, 198, 23, 23)},   {1009, QRect(1354, 198, 23, 23)}, {1013, QRect(1185, 242, 166, 62)},
        {1014, QRect(1020, 242, 166, 62)}, {1015, QRect(855, 242, 166, 62)}, {1016, QRect(699, 242, 166, 62)},
    };
    for (const Place& place : buttons) {
        const CBmpButton* pButton = Companion()->GetButton(place.nId);
        ASSERT_NE(pButton, nullptr) << place.nId;
        EXPECT_EQ(pButton->geometry(), place.rect) << place.nId;
        EXPECT_FALSE(pButton->GetBitmap().isNull()) << place.nId;
    }
    EXPECT_EQ(Page()->geometry(), QRect(702, 307, 639, 336));
    EXPECT_EQ(Page()->GetLocationURL().toStdString(), s_pSite->Url("/start.html"));

    EXPECT_TRUE(m_pDlg->GetTrayIcon()->isAdded());
    EXPECT_TRUE(m_pDlg->GetToggleHotKey()->isRegistered());
}

TEST_F(LoaderMainWindowTest, TrayAndF9ComeUpAlsoWhileTheStartPageNeverAnswers)
{
    // They wait for the start page to load, but not for ever: RunModal waits for both before the scenario.
    s_pSite->Silence("/silent.html");
    SiteUrls::Instance().miniUrl = s_pSite->Url("/silent.html");
    const std::unique_ptr<PageSite, void (*)(PageSite*)> releaseAtEnd(s_pSite, [](PageSite* p) { p->ReleaseSilent(); });
    int nAsked = 0;
    RunModal([&] { nAsked = s_pSite->Count("/silent.html"); });
    EXPECT_EQ(nAsked, 1) << "the start page was asked for, and its answer held back, while they came up";
}

TEST_F(LoaderMainWindowTest, F9TwiceHidesAndBringsBackThePairWithoutEndingTheRun)
{
    const int result = RunModal([this] {
        ASSERT_TRUE(PressKeys("F9"));
        ASSERT_TRUE(WaitUntil([this] { return PairHidden(); }));
        EXPECT_TRUE(m_pDlg->IsHidden());
        EXPECT_TRUE(m_pDlg->GetTrayIcon()->isAdded());

        ASSERT_TRUE(PressKeys("F9"));
        ASSERT_TRUE(WaitUntil([this] { return PairVisible(); }));
        EXPECT_FALSE(m_pDlg->IsHidden());
        EXPECT_FALSE(m_pDlg->isMinimized());
        EXPECT_TRUE(m_pDlg->GetTrayIcon()->isAdded());
    });
    EXPECT_TRUE(m_bEndedByTest);
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(LoaderMainWindowTest, TrayDoubleClickAfterF9BringsBackOnlyTheSkin)
{
    Open();
    ASSERT_TRUE(PressKeys("F9"));
    ASSERT_TRUE(WaitUntil([this] { return PairHidden(); }));

    QPoint tray;
    ASSERT_TRUE(WaitUntil([&] { return desktopinput::TrayIconCentre(tray); }));
    ASSERT_TRUE(ClickAt(tray, 1, 2));
    ASSERT_TRUE(WaitUntil([this] { return m_pDlg->isVisible(); }));
    EXPECT_FALSE(Companion()->isVisible());
    EXPECT_TRUE(m_pDlg->IsHidden());

    // The next F9 shows both.
    ASSERT_TRUE(PressKeys("F9"));
    ASSERT_TRUE(WaitUntil([this] { return PairVisible(); }));
    EXPECT_FALSE(m_pDlg->IsHidden());
}

TEST_F(LoaderMainWindowTest, KeysAndCloseRequestsInThePageNeverEndThePair)
{
    Open();
    FocusPage();
    PressInPage("Escape Return alt+F4");
    // The page reports each key by a request of its own, which may arrive after the mark's.
    EXPECT_TRUE(WaitUntil([] { return s_pSite->Count("/key/Escape") >= 1 && s_pSite->Count("/key/Enter") >= 1; }));
    // The window system asks the window to close, as a window manager does on Alt+F4.
    m_pDlg->windowHandle()->close();
    PressInPage("Escape");
    EXPECT_TRUE(PairVisible());
}

// Keys that reach the companion itself (what the focused page leaves unused comes to it) do nothing.
TEST_F(LoaderMainWindowTest, KeysForTheCompanionItselfNeverEndThePair)
{
    Open();
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Escape, Qt::NoModifier},
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_F4, Qt::AltModifier},
    };
    for (const auto& [key, modifiers] : keys) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(Companion(), &press);
        QApplication::processEvents();
        EXPECT_TRUE(PairVisible()) << std::hex << key;
    }
}

TEST_F(LoaderMainWindowTest, F5ReloadsThePageThatHasTheFocus)
{
    Open();
    FocusPage();
    const int requests = s_pSite->Count("/start.html");
    ASSERT_TRUE(PressKeys("F5"));
    EXPECT_TRUE(WaitUntil([&] { return s_pSite->Count("/start.html") > requests; }));
}

// The two ways to end the launcher, each answered both ways.
struct ExitCase
{
    const char* name;
    bool bTrayMenu; // the tray menu's exit, else the close button 104
    QMessageBox::StandardButton answer;
};

std::ostream& operator<<(std::ostream& out, const ExitCase& c)
{
    return out << c.name;
}

class LoaderExitTest : public LoaderMainWindowTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(LoaderExitTest, AsksFirst)
{
    const ExitCase& c = GetParam();
    BoxAnswerer answerer(c.answer);
    const int result = RunModal([&] {
        std::unique_ptr<MenuChooser> chooser;
        if (c.bTrayMenu) {
            chooser = std::make_unique<MenuChooser>(launcher::ID_TRAY_EXIT);
            RightClickTray();
        } else {
            ASSERT_TRUE(ClickAt(Companion()->GetButton(CLoaderStandardDlg::IDC_CLOSE)->mapToGlobal(QPoint(11, 11))));
        }
        ASSERT_TRUE(WaitUntil([&] { return answerer.Asked(); }));
        WaitUntil([&] { return !m_pDlg->isVisible(); }, 300);
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_TRUE(PairVisible());
        }
    });
    EXPECT_EQ(answerer.m_strText, kExitQuestion);
    EXPECT_EQ(answerer.m_strTitle, QStringLiteral("Zanthora"));
    EXPECT_EQ(answerer.m_icon, QMessageBox::Question);
    EXPECT_EQ(answerer.m_buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // In the launcher's language and the skin's colours.
    EXPECT_EQ(answerer.m_strOk, QStringLiteral("确定"));
    EXPECT_EQ(answerer.m_strCancel, QStringLiteral("取消"));
    EXPECT_EQ(QColor(answerer.m_background), skin::SkinPalette().window);
    if (c.answer == QMessageBox::Ok) {
        EXPECT_FALSE(m_bEndedByTest);
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_FALSE(Companion()->isVisible());
    } else {
        EXPECT_TRUE(m_bEndedByTest);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, LoaderExitTest,
                         ::testing::Values(ExitCase{"CloseButtonCancel", false, QMessageBox::Cancel},
                                           ExitCase{"CloseButtonOk", false, QMessageBox::Ok},
                                           ExitCase{"TrayExitCancel", true, QMessageBox::Cancel},
                                           ExitCase{"TrayExitOk", true, QMessageBox::Ok}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST_F(LoaderMainWindowTest, TrayMenuCommands)
{
    Open();

    // Refresh reloads the page.
    const int requests = s_pSite->Count("/start.html");
    {
        MenuChooser chooser(launcher::ID_TRAY_REFRESH);
        RightClickTray();
        EXPECT_TRUE(WaitUntil([&] { return s_pSite->Count("/start.html") > requests; }));
    }
    // Open HOSTS hands the hosts file to the desktop.
    {
        MenuChooser chooser(launcher::ID_TRAY_OPEN_HOSTS);
        RightClickTray();
        EXPECT_TRUE(WaitUntil([&] { return m_catcher.m_listOpened.contains(QStringLiteral("file:///etc/hosts")); }));
    }
    // Clear cache runs the cache cleaner modally.
    {
        bool bCleanerShown = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* pCleaner = qobject_cast<CClearBufferDlg*>(QApplication::activeModalWidget())) {
                bCleanerShown = true;
                pCleaner->reject();
            }
        });
        poll.start(20);
        MenuChooser chooser(launcher::ID_TRAY_CLEAR_BUFFER);
        RightClickTray();
        EXPECT_TRUE(WaitUntil([&] { return bCleanerShown; }));
    }
    // Hide/show toggles like F9.
    {
        MenuChooser chooser(launcher::ID_TRAY_TOGGLE);
        RightClickTray();
        EXPECT_TRUE(WaitUntil([this] { return PairHidden(); }));
        EXPECT_TRUE(m_pDlg->IsHidden());
    }
}

// Each site button opens its address in the desktop's default handler, shown as the settings hold it.
struct SiteButtonCase
{
    int nId;
    std::string SiteUrls::*address;
    const char* path;
};

TEST_F(LoaderMainWindowTest, SiteButtonsOpenTheirAddresses)
{
    Open();
    const SiteButtonCase cases[] = {
        {CLoaderStandardDlg::IDC_FORUM, &SiteUrls::forumUrl, "/forum.html"},
        {CLoaderStandardDlg::IDC_CALL, &SiteUrls::callUrl, "/call.html"},
        {CLoaderStandardDlg::IDC_CHARGE, &SiteUrls::chargeUrl, "/charge.html"},
        {CLoaderStandardDlg::IDC_GAME, &SiteUrls::gameUrl, "/official.html"},
    };
    for (const SiteButtonCase& c : cases) {
        m_catcher.m_listOpened.clear();
        const CBmpButton* pButton = Companion()->GetButton(c.nId);
        ASSERT_TRUE(ClickAt(pButton->mapToGlobal(QPoint(pButton->width() / 2, pButton->height() / 2))));
        EXPECT_TRUE(WaitUntil([&] { return !m_catcher.m_listOpened.isEmpty(); })) << c.path;
        EXPECT_EQ(m_catcher.m_listOpened, QStringList(QString::fromStdString(s_pSite->Url(c.path))));
    }
}

// An address from the settings with a byte-order mark in front opens without it; anything but a web
// address is never handed to the desktop.
struct AddressCase
{
    const char* name;
    std::string address;
    std::string opened; // empty: nothing opened
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.name;
}

class LoaderSiteAddressTest : public LoaderMainWindowTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(LoaderSiteAddressTest, OfficialSiteButton)
{
    const AddressCase& c = GetParam();
    Open();
    SiteUrls::Instance().gameUrl = c.address;
    Companion()->GetButton(CLoaderStandardDlg::IDC_GAME)->click();
    QApplication::processEvents();
    if (c.opened.empty()) {
        EXPECT_TRUE(m_catcher.m_listOpened.isEmpty()) << m_catcher.m_listOpened.join(' ').toStdString();
    } else {
        EXPECT_EQ(m_catcher.m_listOpened, QStringList(QString::fromStdString(c.opened)));
    }
    EXPECT_TRUE(PairVisible());
}

INSTANTIATE_TEST_SUITE_P(Addresses, LoaderSiteAddressTest,
                         ::testing::Values(AddressCase{"ByteOrderMarkDropped",
                                                       "\xEF\xBB\xBFhttps://games.example.org/a?b=1",
                                                       "https://games.example.org/a?b=1"},
                                           AddressCase{"Empty", "", ""}, AddressCase{"AboutBlank", "about:blank", ""},
                                           AddressCase{"LocalFile", "file:///etc/passwd", ""},
                                           AddressCase{"LocalProgram", "/usr/bin/xterm", ""}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST_F(LoaderMainWindowTest, MinimiseButtonMinimisesThePair)
{
    Open();
    const CBmpButton* pButton = Companion()->GetButton(CLoaderStandardDlg::IDC_MINIMIZE);
    ASSERT_TRUE(ClickAt(pButton->mapToGlobal(QPoint(11, 11))));
    EXPECT_TRUE(WaitUntil([this] { return m_pDlg->isMinimized(); }));
    EXPECT_TRUE(Sees(false, "minimise-button"));
}

// The player's view through a session: after each step the page and the buttons are on the screen where they
// belong, or nothing of the launcher is.
TEST_F(LoaderOnEveryDesktopTest, ScreenShowsTheWholeWindowThroughClickDragF9AndMinimise)
{
    Open();
    ASSERT_TRUE(WaitUntil([this] { return Page()->GetLocationURL().toStdString() == s_pSite->Url("/start.html"); }));
    EXPECT_TRUE(Sees(true, "start"));

    // A drag on the picture: the whole window moves with the pointer, the page and buttons with it, once the
    // pointer has left the press point (the window follows it on X11, the compositor moves it on Wayland,
    // asked at that first motion); the hand moves in steps.
    const QPoint before = OnScreen(m_pDlg.get(), QPoint(0, 0));
    const QPoint grip = OnScreen(m_pDlg.get(), kSkinPoint);
    PressCounter presses;
    qApp->installEventFilter(&presses);
    ASSERT_TRUE(PressAndHold(grip, presses));
    for (int step = 1; step <= 4; ++step) {
        WaitUntil([] { return false; }, 50);
        ASSERT_TRUE(desktopinput::Xdotool("mousemove --sync " + std::to_string(grip.x() - 15 * step) + " " +
                                          std::to_string(grip.y() - 10 * step)));
    }
    WaitUntil([] { return false; }, 50);
    ASSERT_TRUE(ReleaseButton());
    EXPECT_TRUE(WaitUntil([&] {
        return Look().Whole() && OnScreen(m_pDlg.get(), QPoint(0, 0)) == before - QPoint(60, 40);
    })) << OnScreen(m_pDlg.get(), QPoint(0, 0)).x()
        << "," << OnScreen(m_pDlg.get(), QPoint(0, 0)).y();
    EXPECT_TRUE(Sees(true, "after-drag"));

    // A click on the picture, held briefly as a hand holds it: it moves nothing (a move asked of a window
    // manager that hears of it only after the release would keep moving the window, and take the keys, until
    // the next click). Some window managers take the first press after a move for themselves; what counts is
    // what the screen shows.
    const QPoint point = OnScreen(m_pDlg.get(), kSkinPoint);
    presses.m_nPresses = 0;
    m_bButtonHeld = true;
    ASSERT_TRUE(desktopinput::Xdotool("mousemove --sync " + std::to_string(point.x()) + " " +
                                      std::to_string(point.y()) + " mousedown 1"));
    WaitUntil([&] { return presses.m_nPresses > 0; }, 3000);
    WaitUntil([] { return false; }, 300);
    ASSERT_TRUE(ReleaseButton());
    EXPECT_TRUE(Sees(true, "after-click"));

    if (m_pDlg->CanComeBackFromHiding()) {
        // F9 twice.
        ASSERT_TRUE(PressKeys("F9"));
        EXPECT_TRUE(Sees(false, "f9-hidden"));
        ASSERT_TRUE(PressKeys("F9"));
        EXPECT_TRUE(Sees(true, "f9-back"));

        // Minimised by the window manager, restored from the tray.
        ASSERT_TRUE(desktopinput::Xdotool("windowminimize --sync " + std::to_string(m_pDlg->winId())));
        EXPECT_TRUE(Sees(false, "minimised"));
        RestoreFromTheDesktop();
        EXPECT_TRUE(Sees(true, "restored"));
        return;
    }

    // Nothing could bring a hidden window back: F9 minimises the window instead, and so does its minimise
    // button, where the window manager minimises; weston's X window manager does not minimise X windows, and
    // there the window stays whole, page included.
    const bool bMinimises = qgetenv("ZQ_DESKTOP") != "weston+xwayland";
    int nToggles = 0;
    QObject::connect(m_pDlg->GetToggleHotKey(), &GlobalHotKey::activated, [&] { ++nToggles; });
    ASSERT_TRUE(PressKeys("F9"));
    ASSERT_TRUE(WaitUntil([&] { return nToggles == 1; }));
    EXPECT_TRUE(Sees(!bMinimises, "f9-minimised"));
    EXPECT_FALSE(m_pDlg->IsHidden());
    if (bMinimises) {
        RestoreFromTheDesktop();
        EXPECT_TRUE(Sees(true, "f9-restored"));
    }

    int nMinimiseClicks = 0;
    const CBmpButton* pButton = Companion()->GetButton(CLoaderStandardDlg::IDC_MINIMIZE);
    QObject::connect(pButton, &CBmpButton::clicked, [&] { ++nMinimiseClicks; });
    ASSERT_TRUE(ClickAt(OnScreen(pButton, QPoint(11, 11))));
    ASSERT_TRUE(WaitUntil([&] { return nMinimiseClicks == 1; }));
    EXPECT_TRUE(Sees(!bMinimises, "minimised"));
    if (bMinimises) {
        RestoreFromTheDesktop();
        EXPECT_TRUE(Sees(true, "restored"));
    }
}

// The game windows on the screen.
std::vector<CMainGameDlg*> VisibleGameWindows()
{
    std::vector<CMainGameDlg*> games;
    for (QWidget* pWindow : QApplication::topLevelWidgets()) {
        if (auto* pCandidate = qobject_cast<CMainGameDlg*>(pWindow); pCandidate && pCandidate->isVisible()) {
            games.push_back(pCandidate);
        }
    }
    return games;
}

// The game link hides the launcher while the game window runs on the address after the marker, and the
// launcher comes back when the game window closes, one page back in its history.
TEST_F(LoaderMainWindowTest, GameLinkRunsTheGameWindowAndComesBack)
{
    SiteUrls::Instance().miniUrl = s_pSite->Url("/first.html");
    Open();
    Navigate("/start.html");

    struct Seen
    {
        bool bGameWindow = false;
        bool bLauncherHidden = false;
        bool bTrayRemoved = false;
        bool bHotKeyReleased = false;
        QString gameUrl;
        QString launchPageUrl;
    } seen;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::vector<CMainGameDlg*> games = VisibleGameWindows();
        CMainGameDlg* pGame = games.empty() ? nullptr : games.back();
        if (pGame == nullptr) {
            return;
        }
        // The game page loads; a game window that never gets there is ended so the test can report it.
        if (s_pSite->Count("/game.html") == 0 && clock.elapsed() < 20000) {
            return;
        }
        poll.stop();
        seen.bGameWindow = pGame->isVisible();
        seen.bLauncherHidden = PairHidden();
        seen.bTrayRemoved = !m_pDlg->GetTrayIcon()->isAdded();
        seen.bHotKeyReleased = !m_pDlg->GetToggleHotKey()->isRegistered();
        seen.gameUrl = pGame->GetGameUrl();
        seen.launchPageUrl = pGame->GetLaunchPageUrl();
        pGame->done(QDialog::Accepted);
    });
    poll.start(20);

    // A real click on the link.
    const QWidget* pView = Page()->focusProxy();
    ASSERT_NE(pView, nullptr);
    ASSERT_TRUE(ClickAt(pView->mapToGlobal(QPoint(60, 20))));
    ASSERT_TRUE(WaitUntil([&] { return !poll.isActive() && PairVisible(); }, 30000));

    EXPECT_TRUE(seen.bGameWindow);
    EXPECT_TRUE(seen.bLauncherHidden);
    EXPECT_TRUE(seen.bTrayRemoved);
    EXPECT_TRUE(seen.bHotKeyReleased);
    EXPECT_EQ(seen.gameUrl.toStdString(), s_pSite->Url("/game.html"));
    EXPECT_EQ(seen.launchPageUrl.toStdString(), s_pSite->Url("/start.html"));

    EXPECT_TRUE(m_pDlg->GetTrayIcon()->isAdded());
    EXPECT_TRUE(m_pDlg->GetToggleHotKey()->isRegistered());
    EXPECT_FALSE(m_pDlg->IsHidden());
    EXPECT_TRUE(WaitUntil([this] { return Page()->GetLocationURL().toStdString() == s_pSite->Url("/first.html"); }));
    // The main window's F9 works again.
    ASSERT_TRUE(PressKeys("F9"));
    EXPECT_TRUE(WaitUntil([this] { return PairHidden(); }));
}

// The game window on the screen: opened by a real click on the game link, it lies on the screen with its six
// caption buttons in sight (a Wayland compositor maximises it into its work area); a click on its leave button,
// answered with OK, closes it, and the launcher is back whole.
TEST_F(LoaderOnEveryDesktopTest, ScreenShowsTheGameWindowInTheWorkAreaThenTheLauncherAgain)
{
    Open();
    EXPECT_TRUE(Sees(true, "before-game"));
    BoxAnswerer answerer(QMessageBox::Ok);

    struct Seen
    {
        bool bLeft = false; // the leave button was clicked, or the window ended by the test
        QRect onScreen;
        QSize screenSize;
        int nButtonPixels = 0;
    } seen;
    const int kButtons[] = {kCmdLeaveGame, kCmdMaximizeRestore, kCmdMinimize,
                            kCmdHideShow,  kCmdTrayMenu,        kCmdReleaseMemory};
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::vector<CMainGameDlg*> games = VisibleGameWindows();
        if (games.empty() || seen.bLeft) {
            return;
        }
        CMainGameDlg* pGame = games.back();
        const QImage screen = screenpixels::GrabScreen();
        const std::optional<QPoint> origin = screenpixels::LocateWindow(screen, pGame);
        if (!origin) {
            if (clock.elapsed() > 40000) {
                screenpixels::SaveShot(screen, "game-not-found");
                seen.bLeft = true;
                pGame->done(QDialog::Rejected);
            }
            return;
        }
        screenpixels::SaveShot(screen, "game-window");
        seen.onScreen = QRect(*origin, pGame->size());
        seen.screenSize = screen.size();
        const QImage own = pGame->grab().toImage();
        for (const int nCommand : kButtons) {
            const SkinRect button = pGame->GetCaptionButton(nCommand)->GetRect();
            const QPoint centre((button.left + button.right) / 2, (button.top + button.bottom) / 2);
            const QPoint at = *origin + centre;
            seen.nButtonPixels +=
                screen.rect().contains(at) && screenpixels::SameColour(screen.pixel(at), own.pixel(centre));
        }
        const SkinRect leave = pGame->GetCaptionButton(kCmdLeaveGame)->GetRect();
        seen.bLeft = true;
        EXPECT_TRUE(ClickAt(*origin + QPoint((leave.left + leave.right) / 2, (leave.top + leave.bottom) / 2)));
    });
    poll.start(100);

    const QWidget* pView = Page()->focusProxy();
    ASSERT_NE(pView, nullptr);
    ASSERT_TRUE(ClickAt(OnScreen(pView, QPoint(60, 20))));
    ASSERT_TRUE(WaitUntil([&] { return seen.bLeft && VisibleGameWindows().empty() && PairVisible(); }, 60000));
    EXPECT_TRUE(answerer.Asked());
    EXPECT_EQ(answerer.m_strText, CMainGameDlg::kLeaveQuestion);
    EXPECT_TRUE(QRect(QPoint(0, 0), seen.screenSize).contains(seen.onScreen))
        << seen.onScreen.x() << "," << seen.onScreen.y() << " " << seen.onScreen.width() << "x"
        << seen.onScreen.height();
    EXPECT_EQ(seen.nButtonPixels, 6);
    EXPECT_TRUE(Sees(true, "after-game"));
}

// A game link that the hidden start page follows while the game runs (a late script) switches the game in the
// game window that runs: there is never a second game window.
TEST_F(LoaderMainWindowTest, SecondGameLinkSwitchesTheRunningGameWindow)
{
    s_pSite->Serve("/game2.html", "<html><body>the second game</body></html>");
    Open();
    Page()->Navigate(QStringLiteral("client://loadgame|") + QString::fromStdString(s_pSite->Url("/game.html")));

    struct Seen
    {
        int nMostGameWindows = 0;
        bool bSecondSent = false;
        QString gameUrl;
        QString launchPageUrl;
    } seen;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::vector<CMainGameDlg*> games = VisibleGameWindows();
        seen.nMostGameWindows = std::max(seen.nMostGameWindows, int(games.size()));
        if (games.empty() || s_pSite->Count("/game.html") == 0) {
            return;
        }
        if (!seen.bSecondSent) {
            // The hidden companion's page follows a second game link by script.
            seen.bSecondSent = true;
            Page()->page()->runJavaScript(
                QStringLiteral("var a = document.createElement('a'); a.href = 'client://loadgame|%1';"
                               "document.body.appendChild(a); a.click();")
                    .arg(QString::fromStdString(s_pSite->Url("/game2.html"))));
            return;
        }
        // The second game page loads in the same window; one that never gets there is ended for the report.
        if (s_pSite->Count("/game2.html") == 0 && clock.elapsed() < 20000) {
            return;
        }
        poll.stop();
        seen.gameUrl = games.front()->GetGameUrl();
        seen.launchPageUrl = games.front()->GetLaunchPageUrl();
        for (CMainGameDlg* pGame : games) {
            pGame->done(QDialog::Accepted);
        }
    });
    poll.start(20);
    ASSERT_TRUE(WaitUntil([&] { return !poll.isActive() && PairVisible(); }, 40000));

    EXPECT_EQ(seen.nMostGameWindows, 1);
    EXPECT_EQ(seen.gameUrl.toStdString(), s_pSite->Url("/game2.html"));
    EXPECT_EQ(seen.launchPageUrl.toStdString(), s_pSite->Url("/start.html"));
    EXPECT_EQ(s_pSite->Count("/game2.html"), 1);
    EXPECT_EQ(m_pDlg->GetGameWindow(), nullptr);
    EXPECT_TRUE(m_pDlg->GetTrayIcon()->isAdded());
    EXPECT_TRUE(m_pDlg->GetToggleHotKey()->isRegistered());
}

} // namespace

#include "LoaderMainWindowTest.moc"
