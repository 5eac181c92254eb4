#include "CMainGameDlg.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEnginePage>
#include <QWindow>
#include <gtest/gtest.h>

#include "CHtmlCtrl.h"
#include "CommandEvent.h"
#include "DesktopFacts.h"
#include "DesktopInput.h"
#include "GlobalHotKey.h"
#include "HttpServer.h"
#include "LauncherIds.h"
#include "LoadImageFromResource.h"
#include "NamedProcess.h"
#include "TrayIcon.h"

namespace {

// The game's pages on 127.0.0.1 (port chosen by the kernel): a launch page, a game page whose big link
// switches to a second game, and that second game. Requests are counted per path.
class GameSite
{
public:
    GameSite()
    {
        const char* html = "text/html; charset=utf-8";
        m_server.serve("/launch", "<html><body style='background:#203040'>launch page</body></html>", 200, html);
        m_server.serve("/game",
                       "<html><body style='margin:0;background:#402020'><a id='go' style='display:block;width:400px;"
                       "height:200px;background:#806060' href='client://loadgame|" +
                           Url("/game2").toStdString() + "'>next game</a></body></html>",
                       200, html);
        m_server.serve("/game2", "<html><body style='background:#204020'>second game</body></html>", 200, html);
    }

    QString Url(const std::string& path) const { return QString::fromStdString(m_server.base() + path); }
    int Count(const std::string& path) const { return m_server.hits(path); }

private:
    testsupport::HttpServer m_server{testsupport::HttpServer::Connections::OneRequestEach};
};

using desktopinput::WaitUntil;

void Xdotool(const std::string& arguments)
{
    // Everything this process asked of the X server (a move, a resize) goes out before another client acts
    // on the screen.
    QCoreApplication::processEvents();
    ASSERT_TRUE(desktopinput::Xdotool(arguments)) << arguments;
}

void PressKeys(const std::string& keys)
{
    Xdotool("key --clearmodifiers " + keys);
}

// Answers the next question box with button, keeping its caption and text.
class QuestionAnswerer : public QObject
{
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton button) : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (pBox == nullptr) {
                return;
            }
            m_timer.stop();
            m_strTitle = pBox->windowTitle();
            m_strText = pBox->text();
            m_bIconQuestion = pBox->icon() == QMessageBox::Question;
            pBox->button(m_button)->click();
            m_bAnswered = true;
        });
        m_timer.start(20);
    }
    bool m_bAnswered = false;
    bool m_bIconQuestion = false;
    QString m_strTitle;
    QString m_strText;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

class CMainGameDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!GlobalHotKey::isSystemWide()) {
            GTEST_SKIP() << "no X11 display: these tests press real keys and click real windows";
        }
        m_pDlg = std::make_unique<CMainGameDlg>();
        m_pDlg->setGameUrl(m_site.Url("/game"));
        m_pDlg->setLaunchPageUrl(m_site.Url("/launch"));
    }

    // Shows the window and waits until it is on the screen with the game page loaded.
    void ShowGame()
    {
        m_pDlg->show();
        ASSERT_TRUE(WaitUntil([&] { return m_pDlg->windowHandle() && m_pDlg->windowHandle()->isExposed(); }));
        WaitForPage("/game");
    }

    void WaitForPage(const std::string& path)
    {
        CHtmlCtrl* pCtrl = m_pDlg->GetHtmlCtrl();
        ASSERT_NE(pCtrl, nullptr);
        const QString url = m_site.Url(path);
        ASSERT_TRUE(WaitUntil([&] { return pCtrl->GetLocationURL() == url && !pCtrl->page()->isLoading(); }))
            << "shows " << pCtrl->GetLocationURL().toStdString() << ", not " << path;
    }

    QRect WorkArea() const { return desktopfacts::ClearOfUnreservedPanels(m_pDlg->screen()->availableGeometry()); }

    // A point of the window in screen coordinates.
    QPoint OnScreen(const QPoint& local) const { return m_pDlg->geometry().topLeft() + local; }

    QPoint ButtonCentre(int nCommand) const
    {
        const SkinRect& rect = m_pDlg->GetCaptionButton(nCommand)->GetRect();
        return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }

    void MoveTo(const QPoint& local)
    {
        const QPoint pos = OnScreen(local);
        Xdotool("mousemove --sync " + std::to_string(pos.x()) + " " + std::to_string(pos.y()));
    }

    void Click(const QPoint& local, int nClicks = 1)
    {
        MoveTo(local);
        Xdotool("click --repeat " + std::to_string(nClicks) + " --delay 60 1");
    }

    // Presses the left button at from, moves by travel and releases it.
    void Drag(const QPoint& from, const QPoint& travel)
    {
        const QPoint start = OnScreen(from);
        Xdotool("mousemove --sync " + std::to_string(start.x()) + " " + std::to_string(start.y()) + " mousedown 1");
        // In steps, as a hand moves, and lingering at the end: a window manager's move or resize starts once
        // the window asked for it and follows the pointer from there.
        constexpr int kSteps = 6;
        for (int step = 1; step <= kSteps + 3; ++step) {
            const QPoint point =
                start + travel * std::min(step, kSteps) / kSteps + QPoint(step > kSteps ? step % 2 : 0, 0);
            Xdotool("mousemove --sync " + std::to_string(point.x()) + " " + std::to_string(point.y()));
            QCoreApplication::processEvents();
        }
        const QPoint end = start + travel;
        Xdotool("mousemove --sync " + std::to_string(end.x()) + " " + std::to_string(end.y()) + " mouseup 1");
    }

    static SkinRect ToSkin(const QRect& r) { return SkinRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    static QRect ToQ(const SkinRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

    GameSite m_site;
    std::unique_ptr<CMainGameDlg> m_pDlg;
};

TEST_F(CMainGameDlgTest, OpensMaximisedToTheWorkAreaAndDrawsItsFrame)
{
    ShowGame();
    const QRect work = WorkArea();
    EXPECT_EQ(m_pDlg->geometry(), work);
    EXPECT_TRUE(m_pDlg->GetFrameState().IsMaximized());
    EXPECT_EQ(m_pDlg->GetHtmlCtrl()->geometry(), QRect(3, 25, work.width() - 6, work.height() - 28));
    EXPECT_EQ(m_pDlg->windowTitle(), QStringLiteral("Zanthora"));
    // F9 and Alt+F4 are grabbed; Alt+F4 only where the window manager has not taken it for its own close,
    // which then reaches the window as a close request and asks the same question (LeavingAsksFirst...).
    for (const int nId : {1036, 1037}) {
        EXPECT_TRUE(m_pDlg->IsHotKeyRegistered(nId)) << nId;
    }
    EXPECT_EQ(m_pDlg->GetTrayIcon()->isAdded(), QSystemTrayIcon::isSystemTrayAvailable());
    // A panel that reserves no screen space (the test desktop's trayer) stays visible beside the window.
    QPoint tray;
    if (m_pDlg->GetTrayIcon()->isAdded() &&
        desktopinput::WaitUntil([&] { return desktopinput::TrayIconCentre(tray); })) {
        EXPECT_FALSE(m_pDlg->geometry().contains(tray)) << tray.x() << "," << tray.y();
        EXPECT_LT(work.height(), m_pDlg->screen()->geometry().height());
    }
    for (const CaptionButtonPlace& place : CaptionButtonPlaces(work.width())) {
        EXPECT_EQ(m_pDlg->GetCaptionButton(place.command)->GetRect(), place.rect) << place.command;
    }
    // Rounded corners: the corner pixel is outside the window's shape, its neighbours inside.
    EXPECT_FALSE(m_pDlg->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(m_pDlg->mask().contains(QPoint(1, 0)));
    EXPECT_FALSE(m_pDlg->mask().contains(QPoint(work.width() - 1, work.height() - 1)));

    // The frame comes from the frame picture: the caption's middle, stretched from its 5-pixel column, and
    // the grip corner. The title is drawn in white right of the icon.
    const QImage frame =
        LoadImageFromResource(kGameCaptionImageId, kResourceTypePng).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(frame.isNull());
    const QImage shown = m_pDlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(work.width() / 2, 12), frame.pixel(52, 12));
    // Of the grip corner only the border strips are seen: the page covers the rest.
    EXPECT_EQ(shown.pixel(work.width() - 2, work.height() - 20), frame.pixel(frame.width() - 2, frame.height() - 20));
    EXPECT_EQ(shown.pixel(1, work.height() / 2), frame.pixel(1, 26));
    int nWhite = 0;
    for (int y = 8; y < 22; ++y) {
        for (int x = 42; x < 120; ++x) {
            nWhite += qGray(shown.pixel(x, y)) > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(nWhite, 20);
}

TEST_F(CMainGameDlgTest, MaximiseButtonGoesFirstToFifteenPercentAndSeventyPercentOfTheWorkArea)
{
    ShowGame();
    const QRect work = WorkArea();
    Click(ButtonCentre(kCmdMaximizeRestore));
    const QRect expected(work.x() + work.width() * 15 / 100, work.y() + work.height() * 15 / 100,
                         work.width() * 70 / 100, work.height() * 70 / 100);
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->geometry() == expected; })) << m_pDlg->geometry().x();
    EXPECT_FALSE(m_pDlg->GetFrameState().IsMaximized());
    // The buttons and the page followed the new size; the pressed button was let go.
    EXPECT_EQ(m_pDlg->GetCaptionButton(kCmdLeaveGame)->GetRect().right, expected.width() - 5);
    EXPECT_EQ(m_pDlg->GetHtmlCtrl()->geometry(), QRect(3, 25, expected.width() - 6, expected.height() - 28));
    EXPECT_EQ(m_pDlg->GetHoverButton(), -1);

    Click(ButtonCentre(kCmdMaximizeRestore));
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->geometry() == work; }));
    EXPECT_TRUE(m_pDlg->GetFrameState().IsMaximized());
}

TEST_F(CMainGameDlgTest, CaptionDoubleClickTogglesMaximise)
{
    ShowGame();
    const QRect work = WorkArea();
    Click(QPoint(work.width() / 2, 12), 2);
    ASSERT_TRUE(WaitUntil([&] { return !m_pDlg->GetFrameState().IsMaximized(); }));
    EXPECT_EQ(m_pDlg->geometry(), ToQ(InitialRestoreRect(ToSkin(work))));

    Click(QPoint(m_pDlg->width() / 2, 12), 2);
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->GetFrameState().IsMaximized(); }));
    EXPECT_EQ(m_pDlg->geometry(), work);
}

TEST_F(CMainGameDlgTest, MovedWindowDoubleClickOnAButtonPressesItWithoutMaximising)
{
    ShowGame();
    Click(ButtonCentre(kCmdMaximizeRestore));
    ASSERT_TRUE(WaitUntil([&] { return !m_pDlg->GetFrameState().IsMaximized(); }));

    // Dragged by its caption.
    const QRect before = m_pDlg->geometry();
    Drag(QPoint(before.width() / 2, 12), QPoint(-120, 70));
    // The caption moves the window once the pointer has left the press point by the drag distance; a window
    // manager's move follows the pointer from there.
    const QRect target = before.translated(-120, 70);
    ASSERT_TRUE(WaitUntil([&] {
        return m_pDlg->size() == target.size() &&
               (m_pDlg->pos() - target.topLeft()).manhattanLength() <= 2 * QApplication::startDragDistance() + 30;
    })) << m_pDlg->geometry().x()
        << "," << m_pDlg->geometry().y();
    const QRect moved = m_pDlg->geometry();

    Click(ButtonCentre(kCmdReleaseMemory), 2);
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->GetCaptionButton(kCmdReleaseMemory)->GetState().IsPressed(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_pDlg->GetFrameState().IsMaximized());
    EXPECT_EQ(m_pDlg->geometry(), moved);
    EXPECT_EQ(m_pDlg->GetHoverButton(), kCmdReleaseMemory);

    // The pressed face lasts until the pointer leaves the button.
    MoveTo(QPoint(moved.width() / 2, 12));
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->GetHoverButton() == -1; }));
    EXPECT_FALSE(m_pDlg->GetCaptionButton(kCmdReleaseMemory)->GetState().IsPressed());
}

TEST_F(CMainGameDlgTest, BordersResizeTheWindow)
{
    ShowGame();
    Click(ButtonCentre(kCmdMaximizeRestore));
    ASSERT_TRUE(WaitUntil([&] { return !m_pDlg->GetFrameState().IsMaximized(); }));
    const QRect before = m_pDlg->geometry();

    // The grip at the bottom-right corner, then the left border.
    Drag(QPoint(before.width() - 2, before.height() - 2), QPoint(-100, -60));
    const QRect smaller(before.topLeft(), before.size() - QSize(100, 60));
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->geometry() == smaller; })) << m_pDlg->width() << "x" << m_pDlg->height();
    Drag(QPoint(1, smaller.height() / 2), QPoint(-50, 0));
    const QRect wider = smaller.adjusted(-50, 0, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->geometry() == wider; }))
        << m_pDlg->geometry().x() << " " << m_pDlg->geometry().width() << " for " << wider.x() << " " << wider.width();
    EXPECT_EQ(m_pDlg->GetHtmlCtrl()->geometry(), QRect(3, 25, wider.width() - 6, wider.height() - 28));
    EXPECT_EQ(m_pDlg->GetCaptionButton(kCmdLeaveGame)->GetRect().right, wider.width() - 5);
}

// Every way to reload goes to the launch page, never to the game page.
struct ReloadCase
{
    const char* name;
    int nCommand; // 0: the F5 key, pressed for real
};

class CMainGameDlgReloadTest : public CMainGameDlgTest, public ::testing::WithParamInterface<ReloadCase>
{
};

TEST_P(CMainGameDlgReloadTest, GoesToTheLaunchPage)
{
    ShowGame();
    const int nGameLoads = m_site.Count("/game");
    if (GetParam().nCommand == 0) {
        PressKeys("F5");
    } else {
        QCoreApplication::postEvent(m_pDlg.get(), new CommandEvent(GetParam().nCommand));
    }
    WaitForPage("/launch");
    EXPECT_EQ(m_site.Count("/launch"), 1);
    EXPECT_EQ(m_site.Count("/game"), nGameLoads);
}

const ReloadCase kReloadCases[] = {
    {"F5Key", 0},
    {"TrayRefresh", launcher::ID_TRAY_REFRESH},
    {"ReloadCommand", launcher::ID_RELOAD},
};

INSTANTIATE_TEST_SUITE_P(Ways, CMainGameDlgReloadTest, ::testing::ValuesIn(kReloadCases),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) { return info.param.name; });

TEST_F(CMainGameDlgTest, MinimisedWindowLeavesF5ToOthersUntilShownAgain)
{
    ShowGame();
    Click(ButtonCentre(kCmdMinimize));
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->GetFrameState().IsMinimized(); }));
    EXPECT_FALSE(m_pDlg->IsHotKeyRegistered(launcher::kHotKeyGameReload));

    // F5 goes to whichever program has the keyboard; the F9 after it shows when F5 has been dealt with.
    PressKeys("F5 F9");
    ASSERT_TRUE(WaitUntil([&] { return m_pDlg->GetFrameState().IsHidden(); }));
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_site.Count("/launch"), 0);
    EXPECT_EQ(m_pDlg->GetHtmlCtrl()->GetLocationURL(), m_site.Url("/game"));

    // Shown again: no longer minimised, back at the work area, F5 reloads again.
    PressKeys("F9");
    ASSERT_TRUE(WaitUntil([&] { return !m_pDlg->GetFrameState().IsHidden(); }));
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_FALSE(m_pDlg->GetFrameState().IsMinimized());
    EXPECT_FALSE(m_pDlg->isMinimized());
    EXPECT_EQ(m_pDlg->geometry(), WorkArea());
    EXPECT_TRUE(m_pDlg->IsHotKeyRegistered(launcher::kHotKeyGameReload));
    PressKeys("F5");
    WaitForPage("/launch");
}

// Inside the modal run: the gear button's tray menu hides the window, a real double click on the tray icon
// shows it again without taking F5 back, and F9 then hides it again.
TEST_F(CMainGameDlgTest, TrayMenuAndTrayIconWorkDuringTheModalRun)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "the desktop has no tray";
    }
    bool bShownByTray = false;
    bool bReloadKeyAfterTray = true;
    bool bHiddenByF9 = false;
    QTimer::singleShot(0, m_pDlg.get(), [&] {
        // Whatever happens below, the run ends.
        struct EndRun
        {
            CMainGameDlg* pDlg;
            ~EndRun() { pDlg->done(QDialog::Accepted); }
        } end{m_pDlg.get()};
        ShowGame();
        EXPECT_TRUE(QApplication::activeModalWidget() == m_pDlg.get());

        // The menu runs its own loop, so the choice is made from a timer.
        bool bChosen = false;
        QTimer chooser;
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (pMenu == nullptr) {
                return;
            }
            chooser.stop();
            for (QAction* pAction : pMenu->actions()) {
                if (pAction->data().toInt() == launcher::ID_TRAY_TOGGLE) {
                    pMenu->setActiveAction(pAction);
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(pMenu, &enter);
                    bChosen = true;
                }
            }
        });
        chooser.start(20);
        Click(ButtonCentre(kCmdTrayMenu));
        ASSERT_TRUE(WaitUntil([&] { return bChosen && m_pDlg->GetFrameState().IsHidden(); }));
        EXPECT_FALSE(m_pDlg->isVisible());
        EXPECT_FALSE(m_pDlg->IsHotKeyRegistered(launcher::kHotKeyGameReload));

        QPoint icon;
        ASSERT_TRUE(WaitUntil([&] { return desktopinput::TrayIconCentre(icon); }));
        ASSERT_TRUE(desktopinput::ClickAt(icon, 1, 2));
        bShownByTray = WaitUntil([&] { return m_pDlg->isVisible() && !m_pDlg->GetFrameState().IsHidden(); });
        bReloadKeyAfterTray = m_pDlg->IsHotKeyRegistered(launcher::kHotKeyGameReload);

        PressKeys("F9");
        bHiddenByF9 = WaitUntil([&] { return !m_pDlg->isVisible() && m_pDlg->GetFrameState().IsHidden(); });
    });
    EXPECT_EQ(m_pDlg->exec(), QDialog::Accepted);
    EXPECT_TRUE(bShownByTray);
    EXPECT_FALSE(bReloadKeyAfterTray);
    EXPECT_TRUE(bHiddenByF9);
}

TEST_F(CMainGameDlgTest, GameLinkInTheGamePageSwitchesTheGame)
{
    ShowGame();
    const QPoint link = m_pDlg->GetHtmlCtrl()->mapTo(m_pDlg.get(), QPoint(100, 50));
    Click(link);
    WaitForPage("/game2");
    EXPECT_EQ(m_pDlg->GetGameUrl(), m_site.Url("/game2"));
    EXPECT_EQ(m_pDlg->GetLaunchPageUrl(), m_site.Url("/game"));
    EXPECT_TRUE(m_pDlg->isVisible());

    // A reload now goes to the page that held the link.
    const int nGameLoads = m_site.Count("/game");
    PressKeys("F5");
    WaitForPage("/game");
    EXPECT_EQ(m_site.Count("/game"), nGameLoads + 1);
    EXPECT_EQ(m_site.Count("/launch"), 0);
}

TEST_F(CMainGameDlgTest, LeavingAsksFirstAndOnlyOkEndsTheRun)
{
    ShowGame();
    // Enter and Escape that the page leaves alone reach the window, which ignores them.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(m_pDlg.get(), &press);
    }
    EXPECT_TRUE(m_pDlg->isVisible());

    {
        QuestionAnswerer cancel(QMessageBox::Cancel);
        PressKeys("alt+F4");
        ASSERT_TRUE(WaitUntil([&] { return cancel.m_bAnswered; }));
        EXPECT_EQ(cancel.m_strText, QStringLiteral("正在游戏中，是否确认退出游戏《Zanthora》，进入选服页面？"));
        EXPECT_EQ(cancel.m_strTitle, QStringLiteral("Zanthora"));
        EXPECT_TRUE(cancel.m_bIconQuestion);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_pDlg->isVisible());

    // The modal run: the leave button, then OK.
    QuestionAnswerer ok(QMessageBox::Ok);
    QTimer::singleShot(0, m_pDlg.get(), [this] { Click(ButtonCentre(kCmdLeaveGame)); });
    // A run that does not end by itself is ended as a failure.
    QTimer::singleShot(30000, m_pDlg.get(), [this] { m_pDlg->done(-1); });
    EXPECT_EQ(m_pDlg->exec(), QDialog::Accepted);
    EXPECT_TRUE(ok.m_bAnswered);
    EXPECT_FALSE(m_pDlg->isVisible());

    // Its keys and tray icon went with it: the opener can take F9 again.
    EXPECT_FALSE(m_pDlg->GetTrayIcon()->isAdded());
    QWidget opener;
    GlobalHotKey f9(1036, Qt::Key_F9, Qt::NoModifier, &opener);
    EXPECT_TRUE(f9.registerHotKey());
}

} // namespace
